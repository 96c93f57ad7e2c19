// Which of the application's windows comes to the front, on Qt's offscreen platform: the first one, in the
// order they were made, that is shown, is no panel, can be the main window and is no settings window.
#include "app/platform/app_activation/bring_app_to_front.hpp"

#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::eventually;
using support::testing::settle;

struct WindowSpec {
  Qt::WindowFlags flags = Qt::Window;
  const char* identifier = "";
  bool shown = true;
  bool minimised = false;
};

struct Case {
  std::string name;
  std::vector<WindowSpec> windows;  // made and shown in this order
  int raised;                       // index of the window brought to the front, -1 for none
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BringAppToFrontTest : public ::testing::TestWithParam<Case> {};

TEST_P(BringAppToFrontTest, RaisesTheFirstWindowThatMayBeMain) {
  const Case& c = GetParam();
  std::vector<std::unique_ptr<QWindow>> windows;
  for (const WindowSpec& spec : c.windows) {
    auto& w = windows.emplace_back(std::make_unique<QWindow>());
    w->setFlags(spec.flags);
    w->setProperty(kWindowIdentifierProperty, QString::fromUtf8(spec.identifier));
    if (spec.shown) spec.minimised ? w->showMinimized() : w->show();
  }
  // Another settings window, never a candidate itself, holds the focus, so that an activation shows.
  QWindow other;
  other.setProperty(kWindowIdentifierProperty, QStringLiteral("other settings"));
  other.show();
  ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == &other; }));

  bringAppToFront();
  if (c.raised < 0) {
    settle();
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);
  } else {
    QWindow* expected = windows[static_cast<std::size_t>(c.raised)].get();
    EXPECT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == expected; }));
    EXPECT_FALSE(expected->windowStates().testFlag(Qt::WindowMinimized));
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (static_cast<int>(i) == c.raised) continue;
    EXPECT_EQ(windows[i]->isVisible(), c.windows[i].shown) << "window " << i << " is left as it was";
    EXPECT_EQ(windows[i]->windowStates().testFlag(Qt::WindowMinimized), c.windows[i].minimised) << "window " << i;
  }
}

const WindowSpec kMain{};
const WindowSpec kHidden{Qt::Window, "", false};
const WindowSpec kMinimised{Qt::Window, "", true, true};
const WindowSpec kTool{Qt::Tool};
const WindowSpec kPopup{Qt::Popup};
const WindowSpec kSettings{Qt::Window, "zv.App-Settings-Window"};
const WindowSpec kMinimisedSettings{Qt::Window, "SETTINGS", true, true};
const WindowSpec kNoFocus{Qt::Window | Qt::WindowDoesNotAcceptFocus};
const WindowSpec kDialog{Qt::Dialog, "main-dialog"};

INSTANTIATE_TEST_SUITE_P(
    Windows, BringAppToFrontTest,
    ::testing::Values(Case{"OnlyASettingsWindowAndAPanel", {kMinimisedSettings, kTool}, -1},
                      Case{"NoWindow", {}, -1},
                      Case{"PassesOverHiddenPanelsAndSettings", {kHidden, kTool, kPopup, kSettings, kMain, kMain}, 4},
                      Case{"RestoresAMinimisedWindow", {kSettings, kMinimised, kMain}, 1},
                      Case{"PassesOverAWindowThatTakesNoFocus", {kNoFocus, kDialog}, 1}),
    [](const auto& info) { return info.param.name; });

TEST(BringAppToFront, RaisesWidgetWindowsThroughTheirWindowHandles) {
  QWidget settings;
  settings.winId();
  settings.windowHandle()->setProperty(kWindowIdentifierProperty, QStringLiteral("SettingsWindow"));
  settings.show();
  QWidget main;
  main.showMinimized();
  QWidget later;
  later.show();
  ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == later.windowHandle(); }));

  bringAppToFront();
  EXPECT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }));
  EXPECT_FALSE(main.isMinimized());
  EXPECT_TRUE(main.isActiveWindow());
}

}  // namespace
}  // namespace zv::app::platform
