// The session screen end to end: a host service on an Xvfb desktop showing colour bars, a client service whose
// session screen is a real window on a second Xvfb, each node in a network namespace of its own behind the
// development server. The client's display shows the host's picture; xdotool, as the user's hands on the client's
// display, clicks, drags, turns the wheel and types, and an X client on the host's desktop witnesses what
// arrives; view-only sends nothing; the lock combination makes the pointer's motion relative; a popup menu on
// the host leaves the viewer's pointer absolute and free, and a game that captures the pointer locks it. Needs
// root.
//
// The window needs the X platform from the start, so the test runs itself again on the client's display.
#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/client_view/ui/own_display_test_support.hpp"
#include "app/client_view/ui/session_screen.hpp"
#include "app/host/host_lab_test_support.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/pointer_holder_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::client_view::ui {
namespace {

using namespace std::chrono_literals;
using host::testing::HostClientLab;
using support::testing::eventually;

// BT.601 luma of 0xRRGGBB.
double luma(std::uint32_t rgb) {
  return 0.299 * ((rgb >> 16) & 255) + 0.587 * ((rgb >> 8) & 255) + 0.114 * (rgb & 255);
}

// Peak signal to noise of the luma over the picture's rows from top (the toolbar sits above them). Luma, as a
// video's figure is given: the stream carries colour at half resolution, so at each sharp edge between two bars
// the colour blends over two columns, which an RGB figure counts (34.5 dB here with nothing amiss); luma still
// falls to 25 dB with the wrong matrix or range.
double psnr(const QImage& shown, const platform::testing::PatternWindow& bars, int top) {
  double squared = 0;
  std::int64_t n = 0;
  for (int y = top; y < HostClientLab::kHeight; y += 2) {
    for (int x = 0; x < HostClientLab::kWidth; x += 2) {
      const double d = luma(shown.pixel(x, y) & 0xffffff) - luma(bars.colourAt(x));
      squared += d * d;
      ++n;
    }
  }
  const double mse = squared / static_cast<double>(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool runTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // The client's window answers while the tool waits: the loop runs meanwhile.
  const bool ended = eventually([&] { return p.state() == QProcess::NotRunning; }, 20s);
  if (!ended || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                  << p.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

bool xdotool(const QStringList& args) { return runTool(QStringLiteral("xdotool"), args); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(SessionScreenEndToEnd, TheHostsPictureShowsAndTheUsersInputArrives) {
  if (const auto run = testing::runOnOwnDisplay("SessionScreenEndToEnd.*", HostClientLab::kWidth,
                                                 HostClientLab::kHeight + 80, 240'000)) {
    ASSERT_EQ(run->exitCode, 0) << run->output;
    return;
  }

  HostClientLab lab;
  ASSERT_EQ(lab.start(), "");
  auto& client = *lab.client->service;

  // The decoder's pictures reach the slot as the service hands them over.
  FrameSlot slot;
  QTimer feed;
  platform::PictureRef fed;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    if (auto latest = lab.pictures->latest(); latest && latest != fed) slot.submitFrame(fed = latest);
  });
  feed.start(5);

  support::Property<std::uint8_t> quality{1};
  support::Property<bool> captured{false}, privacy{false}, muted{true}, collapsed{false}, voiceBar{false};
  SessionScreenModel model(client, *lab.player, {quality, captured, privacy, muted, collapsed, voiceBar});
  SessionScreen screen(model, slot, platform::makeXcbPointerLock());
  screen.setWindowFlag(Qt::FramelessWindowHint);
  screen.setGeometry(0, 0, HostClientLab::kWidth, HostClientLab::kHeight);
  screen.show();
  ASSERT_TRUE(eventually([&] { return screen.isActiveWindow() || screen.windowHandle()->isExposed(); }));
  // The client's keyboard has "é" on a key of its own, one that has no code of the key table (so that it goes
  // as text). Without it xdotool binds a spare key for the moment of the keystroke and takes it back at once,
  // and the window, which reads the changed mapping only when the change reaches it, may find the key bare.
  // The window reads the new mapping before any keystroke that follows, as the server sends it first.
  ASSERT_TRUE(runTool(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("keycode 8 = eacute")}));

  client.connectToDevice(*lab.hostAsListed, 0, 60, false);
  ASSERT_TRUE(eventually([&] { return lab.pictures->count() > 0; }, 60s)) << "no picture reached the client";

  // What the client's display shows over the canvas, against the bars on the host's screen.
  QImage shown;
  double quality_dB = 0;
  const auto keep = [&] {
    if (const char* path = std::getenv("ZV_KEEP_SCREENSHOT")) shown.save(QString::fromUtf8(path));
  };
  ASSERT_TRUE(eventually(
      [&] {
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        quality_dB = psnr(shown, *lab.bars, 48);
        keep();
        return quality_dB >= 35;
      },
      30s))
      << "PSNR " << quality_dB << " dB";

  // The witness covers the host's desktop from here on and takes its keyboard.
  platform::testing::InputEventLog witness(lab.desktop.display(), 0, 0, HostClientLab::kWidth, HostClientLab::kHeight);
  ASSERT_TRUE(eventually([&] { return witness.ready(); }));

  ASSERT_TRUE(xdotool({"mousemove", "320", "300", "click", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "400", "400", "mousedown", "1", "mousemove", "600", "450", "mouseup", "1"}));
  ASSERT_TRUE(xdotool({"click", "5"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", QString::fromUtf8("Aé1")}));
  ASSERT_TRUE(eventually([&] {
    const auto got = witness.keysAndButtons();
    return std::find(got.begin(), got.end(), "key 0x31 up") != got.end();
  }))
      << joined(witness.keysAndButtons());
  // Buttons where the hands were (within a pixel of the round trip through 0..65535), in order.
  struct Press {
    platform::testing::LoggedInput::Kind kind;
    std::uint32_t button;
    int x, y;
  };
  using K = platform::testing::LoggedInput;
  const std::vector<Press> expected{{K::ButtonDown, 1, 320, 300}, {K::ButtonUp, 1, 320, 300},
                                    {K::ButtonDown, 1, 400, 400}, {K::ButtonUp, 1, 600, 450},
                                    {K::ButtonDown, 5, 600, 450}, {K::ButtonUp, 5, 600, 450}};
  std::vector<K> buttons;
  for (const auto& e : witness.events()) {
    if (e.kind == K::ButtonDown || e.kind == K::ButtonUp) buttons.push_back(e);
  }
  ASSERT_GE(buttons.size(), expected.size()) << joined(witness.keysAndButtons());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(buttons[i].kind, expected[i].kind) << i;
    EXPECT_EQ(buttons[i].detail, expected[i].button) << i;
    EXPECT_NEAR(buttons[i].x, expected[i].x, 1) << i;
    EXPECT_NEAR(buttons[i].y, expected[i].y, 1) << i;
  }
  std::vector<std::string> keys;
  for (const auto& line : witness.keysAndButtons()) {
    if (line.starts_with("key")) keys.push_back(line);
  }
  const auto at = [&](std::initializer_list<const char*> names) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) {
      return std::any_of(names.begin(), names.end(), [&](const char* n) { return k == n; });
    });
    return it - keys.begin();
  };
  const auto letter = at({"key 0x61 down", "key 0x41 down"});  // A, as shift and the A key by position
  EXPECT_LT(letter, at({"key 0xe9 down"})) << joined(keys);
  EXPECT_LT(at({"key 0xe9 down"}), at({"key 0x31 down"})) << joined(keys);
  EXPECT_LT(at({"key 0x31 down"}), static_cast<std::ptrdiff_t>(keys.size())) << joined(keys);
  EXPECT_LT(at({"key 0xffe1 down"}), letter) << "shift first: " << joined(keys);

  // View-only: the same hands send nothing.
  model.toggleViewOnly();
  const auto before = witness.keysAndButtons().size();
  ASSERT_TRUE(xdotool({"mousemove", "500", "500", "click", "1", "type", "x"}));
  ASSERT_TRUE(xdotool({"sleep", "0.5"}));
  EXPECT_EQ(witness.keysAndButtons().size(), before) << joined(witness.keysAndButtons());
  model.toggleViewOnly();

  // The lock combination: the pointer is held and its motion goes as relative moves.
  ASSERT_TRUE(xdotool({"mousemove", "640", "360", "key", "alt+super+f"}));
  ASSERT_TRUE(eventually([&] { return model.pointerLocked().get(); })) << "the combination engages the lock";
  const auto motionBefore = witness.events().size();
  const int hostXBefore = witness.events().empty() ? 0 : witness.events().back().x;
  ASSERT_TRUE(xdotool({"mousemove_relative", "--", "40", "0"}));
  ASSERT_TRUE(eventually([&] {
    const auto events = witness.events();
    return events.size() > motionBefore && events.back().x > hostXBefore;
  })) << "relative motion moves the host's pointer";
  ASSERT_TRUE(xdotool({"key", "alt+super+f"}));
  EXPECT_TRUE(eventually([&] { return !model.pointerLocked().get(); }));

  // The host's own lock: every change the client hears of, in order.
  QObject context;
  std::vector<bool> hostLocks;
  client.clientSession.remoteCursorLocked.observe(&context, [&](const bool& on) { hostLocks.push_back(on); });
  host::HostController& hostController = lab.hostService->controller();
  const auto tick = [&] { hostController.syncMedia([&] { hostController.captureWatchdogTick(); }); };
  using platform::testing::PointerHolder;
  {
    // A popup menu open on the host holds its pointer: the viewer's pointer still goes where the hands put it,
    // absolute, and stays the client's own, shown and free.
    PointerHolder menu(lab.desktop.display(), PointerHolder::Kind::menu);
    ASSERT_TRUE(menu.ready());
    for (int i = 0; i < 6; ++i) {
      const int x = PointerHolder::kX + 60 + 80 * i, y = PointerHolder::kY + 40 + 50 * i;
      ASSERT_TRUE(xdotool({"mousemove", QString::number(x), QString::number(y)}));
      ASSERT_TRUE(eventually([&] {
        const auto at = menu.pointer();
        return at && std::abs(at->first - x) <= 1 && std::abs(at->second - y) <= 1;
      })) << "the host's pointer never reached " << x << "," << y;
      tick();
      EXPECT_FALSE(model.pointerLocked().get()) << "with the menu open, at " << x << "," << y;
    }
  }
  // The menu closed: a lock it had set would be taken back here, and show in the changes.
  tick();
  {
    // A game that hides the cursor and warps the pointer back: the lock engages, and goes with the game.
    PointerHolder game(lab.desktop.display(), PointerHolder::Kind::game);
    ASSERT_TRUE(game.ready());
    int step = 0;
    ASSERT_TRUE(eventually([&] {
      ++step;
      xdotool({"mousemove", QString::number(400 + 40 * (step % 5)), QString::number(300 + 30 * (step % 3))});
      tick();
      return model.pointerLocked().get();
    })) << "the game's capture never reached the viewer";
  }
  ASSERT_TRUE(eventually([&] {
    tick();
    return !model.pointerLocked().get();
  })) << "the lock stayed after the game";
  EXPECT_EQ(hostLocks, (std::vector<bool>{true, false}));

  lab.hangUp();
}

}  // namespace
}  // namespace zv::app::client_view::ui
