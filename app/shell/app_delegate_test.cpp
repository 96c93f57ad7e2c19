// The application's decisions about its main window: addresses held until the content takes them, each handed
// on once and in order; what closing the window does; the explicit quit.
#include <gtest/gtest.h>

#include "app/platform/login_item/fake_login_item.hpp"
#include "app/platform/power/fake_power.hpp"
#include "app/shell/app_delegate.hpp"

#include <QTemporaryDir>

namespace zv::app::shell {
namespace {

struct RecordingWindow : MainWindowHost {
  void front() override { ++fronted; }
  void hide() override { ++hidden; }
  int fronted = 0;
  int hidden = 0;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    HostPreferencesEnvironment env;
    env.settings = &settings;
    env.keepAwake = &hold;
    env.loginItem = &loginItem;
    env.homePath = home.path();
    prefs = std::make_unique<HostPreferences>(env);
    delegate = std::make_unique<AppDelegate>(*prefs, [this] { ++quits; });
    delegate->setMainWindow(&window);
    delegate->setTrayHiding({.trayShown = [this] { return trayShown; }, .lockClientIfNeeded = [this] { ++locks; }});
  }

  QTemporaryDir home;
  QTemporaryDir config;
  QSettings settings{config.filePath("s.ini"), QSettings::IniFormat};
  platform::FakeKeepAwake hold;
  platform::FakeLoginItem loginItem;
  std::unique_ptr<HostPreferences> prefs;
  RecordingWindow window;
  std::unique_ptr<AppDelegate> delegate;
  int quits = 0;
  bool trayShown = true;
  int locks = 0;
};

TEST_F(AppDelegateTest, AddressesWaitForTheContentAndArriveOnceInOrder) {
  const QUrl a("zvremote://auth/apple?state=1&code=a");
  const QUrl b("zvremote://auth/apple?state=1&code=b");
  const QUrl c("zvremote://auth/apple?state=1&code=c");
  delegate->deliverOpenURLs({});
  EXPECT_EQ(window.fronted, 0) << "nothing opened, nothing fronted";
  delegate->deliverOpenURLs({a, b});
  EXPECT_EQ(window.fronted, 1);
  EXPECT_EQ(delegate->bufferedOpenURLs(), (QList<QUrl>{a, b}));

  QList<QUrl> handled;
  delegate->installExternalURLHandler([&](const QUrl& url) { handled.append(url); });
  EXPECT_EQ(handled, (QList<QUrl>{a, b}));
  EXPECT_TRUE(delegate->bufferedOpenURLs().isEmpty());
  delegate->deliverOpenURLs({c});
  EXPECT_EQ(handled, (QList<QUrl>{a, b, c})) << "straight to the handler, not buffered";
  delegate->installExternalURLHandler([&](const QUrl& url) { handled.append(url); });
  EXPECT_EQ(handled.size(), 3) << "a second handler gets nothing twice";
}

TEST_F(AppDelegateTest, ClosingHidesToTheTrayOrQuitsAsThePreferencesSay) {
  EXPECT_FALSE(delegate->closeWindowQuitsApp());
  EXPECT_FALSE(delegate->windowShouldClose());
  EXPECT_EQ(window.hidden, 1);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(quits, 0);

  // Without a tray nothing could bring a hidden window back: closing quits.
  trayShown = false;
  EXPECT_TRUE(delegate->windowShouldClose());
  EXPECT_EQ(window.hidden, 1);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(quits, 1);

  trayShown = true;
  prefs->setCloseWindowAction(CloseWindowAction::quitApp);
  EXPECT_TRUE(delegate->closeWindowQuitsApp());
  EXPECT_TRUE(delegate->windowShouldClose());
  EXPECT_EQ(quits, 2);
}

TEST_F(AppDelegateTest, AnExplicitQuitClosesWithoutTheRule) {
  delegate->quitExplicitly();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(delegate->windowShouldClose());
  EXPECT_EQ(window.hidden, 0);
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(quits, 1) << "the quit under way is not asked for twice";
}

}  // namespace
}  // namespace zv::app::shell
