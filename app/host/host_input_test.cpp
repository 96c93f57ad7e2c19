// The viewer's input through the controller: the gate, the button rules with their waits, keys with the
// modifier byte, relative moves, the wheel, and stills after input on a locked screen.
#include <functional>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using std::chrono::microseconds;
using support::testing::eventually;
using testing::HostControllerTest;
using testing::kSession;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HostInputTest : public HostControllerTest {
 protected:
  // The session streams the primary display, 3840 x 2160 at x = 1280: normalised positions span it.
  void SetUp() override {
    HostControllerTest::SetUp();
    startStreaming();
    input->clear();
  }
  std::vector<std::string> injected() {
    controller->syncInput([] {});
    auto events = input->events();
    input->clear();
    return events;
  }
  std::vector<microseconds> waits() {
    controller->syncInput([] {});
    std::lock_guard lock(sleepsLock);
    return std::exchange(sleeps, {});
  }
  void button(std::uint8_t b, bool down, std::optional<std::pair<std::uint16_t, std::uint16_t>> at = {}) {
    controller->injectMouseButton(b, down, at.has_value(), at ? at->first : 0, at ? at->second : 0, 1);
    controller->syncInput([] {});
  }
};

TEST_F(HostInputTest, InputIsInjectedOnlyDuringASessionWithRemoteControlAllowed) {
  controller->injectKey(0, 0x04, true, 0);
  EXPECT_THAT(injected(), ElementsAre("key 0 down"));
  svc().setAllowHostControl(false);
  controller->injectKey(0, 0x04, false, 0);
  controller->injectText(QStringLiteral("x"));
  EXPECT_THAT(injected(), IsEmpty());
  svc().setAllowHostControl(true);
  controller->hostSessionDidEnd(kSession, QStringLiteral("bye"));
  controller->injectAbsolutePointer(1, 1);
  EXPECT_THAT(injected(), IsEmpty());
}

TEST_F(HostInputTest, ASessionEndReleasesTheButtonsStillHeld) {
  button(1, true, std::pair{0, 0});
  injected();
  controller->hostSessionDidEnd(kSession, QStringLiteral("peer_disconnected"));
  EXPECT_THAT(injected(), ElementsAre("move 1280,0", "button right up"));
  // Nothing is held any more: a second end releases nothing.
  controller->hostSessionDidEnd(QString(), QStringLiteral("manual_stop"));
  EXPECT_THAT(injected(), IsEmpty());
}

TEST_F(HostInputTest, APressLandsOnTheTargetAreaAndTheCursorGoesThereFirst) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> at;
    std::vector<std::string> events;
    std::vector<microseconds> waits;
  };
  // 1 normalised unit is 0.059 pixels across 3840: 7 units are 0.41 pixels, 11 are 0.64.
  const Case cases[] = {
      {"top-left corner, far from the cursor", std::pair{0, 0}, {"move 1280,0", "button left down"}, {microseconds(3000)}},
      {"0.41 pixels away: no warp", std::pair{7, 0}, {"button left down"}, {}},
      {"0.64 pixels away: a warp without a wait", std::pair{18, 0}, {"move 1281,0", "button left down"}, {}},
      {"no position: where the cursor is", std::nullopt, {"button left down"}, {}},
      {"bottom-right corner", std::pair{65535, 65535}, {"move 5119,2159", "button left down"}, {microseconds(3000)}},
  };
  for (const auto& c : cases) {
    button(0, true, c.at);
    EXPECT_EQ(injected(), c.events) << c.what;
    EXPECT_EQ(waits(), c.waits) << c.what;
    now = now + 1.0;  // the release is not held back
    button(0, false);
    injected();
    waits();
  }
}

TEST_F(HostInputTest, AReleaseLandsWhereTheViewerLetGoEvenWhenTheDragsLastMovesWereLost) {
  button(0, true, std::pair{0, 0});
  controller->injectAbsolutePointer(32768, 0);
  now = now + 1.0;
  // The moves from the middle to the right edge never arrived; the release names where the viewer let go.
  button(0, false, std::pair{65535, 0});
  EXPECT_THAT(injected(), ElementsAre("move 1280,0", "button left down", "move 3200,0", "move 5119,0", "button left up"));
  // A release where the pointer already is, or without a position, moves nothing.
  for (const auto& at : {std::optional{std::pair<std::uint16_t, std::uint16_t>{65535, 0}},
                        std::optional<std::pair<std::uint16_t, std::uint16_t>>{}}) {
    button(2, true);
    button(2, false, at);
    EXPECT_THAT(injected(), ElementsAre("button middle down", "button middle up"));
  }
}

TEST_F(HostInputTest, AShortLeftClickIsHeldLongerAndLongerStillWhileAContextMenuIsOpen) {
  button(0, true, std::pair{0, 0});
  now = now + 0.002;
  button(0, false);
  EXPECT_THAT(waits(), ElementsAre(microseconds(3000), microseconds(6000)));
  EXPECT_THAT(injected(), ElementsAre("move 1280,0", "button left down", "button left up"));

  // A right click is never held back; its release opens the context-menu window.
  button(1, true);
  button(1, false);
  EXPECT_THAT(waits(), IsEmpty());
  EXPECT_THAT(injected(), ElementsAre("button right down", "button right up"));

  // With the menu open, a press warps even without a move and waits 8 ms; a release 2 ms later waits for 14.
  button(0, true);
  now = now + 0.002;
  button(0, false);
  EXPECT_THAT(waits(), ElementsAre(microseconds(8000), microseconds(12000)));
  EXPECT_THAT(injected(), ElementsAre("move 1280,0", "button left down", "button left up"));

  // The left release closed the menu window: a held-long-enough click waits for nothing.
  button(0, true);
  now = now + 0.010;
  button(0, false);
  EXPECT_THAT(waits(), IsEmpty());
}

TEST_F(HostInputTest, KeysHoldTheModifiersTheirByteNamesAndUnknownKeysAreIgnored) {
  controller->injectKey(0, 0x04, true, 0x02);  // shift named, not held: pressed around the key
  controller->injectKey(0, 0x04, false, 0x02);
  EXPECT_THAT(injected(), ElementsAre("key 56 down", "key 0 down", "key 56 up", "key 0 up"));
  controller->injectKey(60, 0xe5, true, 0x20);  // right shift held: nothing extra
  controller->injectKey(0, 0x04, true, 0x22);
  controller->injectKey(0xffff, 0x58, true, 0);  // keypad enter: no key here
  controller->injectKey(55, 0xe3, true, 0x08);  // a modifier itself
  EXPECT_THAT(injected(), ElementsAre("key 60 down", "key 0 down", "key 55 down"));
  controller->injectKey(8, 0x06, true, 0x99);  // control and command on either side
  EXPECT_THAT(injected(), ElementsAre("key 59 down", "key 8 down", "key 59 up"));
}

TEST_F(HostInputTest, RelativeMovesAndPreciseScrollsKeepTheirRemainders) {
  // The cursor starts at the display's centre (3200, 1080); moves are in sixteenths of a pixel.
  controller->injectRelativePointer(24, -8);
  controller->injectRelativePointer(8, -8);
  controller->injectRelativePointer(-32000, 0);  // stops at the display's edge
  EXPECT_THAT(injected(), ElementsAre("move 3201,1080", "move 3202,1079", "move 1280,1079"));
  controller->injectScroll(0, 10, true);
  controller->injectScroll(0, 10, true);  // 20 pixels: one step, 4 left over
  controller->injectScroll(0, 12, true);  // 16 more: another step
  controller->injectScroll(-2, -3, false);
  EXPECT_THAT(injected(), ElementsAre("scroll 0,1", "scroll 0,1", "scroll -2,-3"));
}

TEST_F(HostInputTest, TextAndKeyReleasesOnALockedScreenAreFollowedByStills) {
  screenLock->setLocked(true);
  now = now + 1.0;  // the stream has been silent for a second
  const auto before = capture->stills().size();
  controller->injectText(QStringLiteral("hi"));
  EXPECT_THAT(injected(), ElementsAre("text hi"));
  ASSERT_TRUE(eventually([&] { return capture->stills().size() > before; }));
}

// Single-app mode on the notes application (window 21, pid 4242), with a chat application (window 22, pid 5151)
// beside it.
class HostFocusEnforcementTest : public HostControllerTest {
 protected:
  void SetUp() override {
    HostControllerTest::SetUp();
    startStreaming();
    windows->setWindows({testing::window(21, 4242, "notes", {1400, 100, 600, 400}, "n"),
                         testing::window(22, 5151, "chat", {2400, 100, 600, 400}, "c")});
    windows->setActive(21);
    now = 102;
    ASSERT_TRUE(rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})").ok);
  }
};

TEST_F(HostFocusEnforcementTest, APressBringsTheStreamedWindowsApplicationBackToTheFront) {
  // Another application comes to the front without the host following it (a notice the monitor missed).
  windows->activate(22);
  controller->injectMouseButton(0, true, false, 0, 0, 1);
  controller->syncInput([] {});
  EXPECT_EQ(windows->activeWindow(), 21u);
  // Within 0.45 s of the last time the front is left alone, after it the streamed window comes back again; the
  // host has seen the other application in front each time.
  const struct {
    double at;
    std::uint32_t front;
  } presses[] = {{102.2, 22u}, {102.5, 21u}};
  for (const auto& press : presses) {
    controller->injectMouseButton(0, false, false, 0, 0, 1);
    windows->activate(22);
    controller->injector().withState([](HostInputInjector::State& s) { s.observedFrontmostPID = 5151; });
    now = press.at;
    controller->injectMouseButton(0, true, false, 0, 0, 1);
    controller->syncInput([] {});
    EXPECT_EQ(windows->activeWindow(), press.front) << press.at;
  }
}

TEST_F(HostFocusEnforcementTest, KeysTextAndTheWheelBringTheStreamedApplicationBackButNotAfterASwitchShortcut) {
  // Each row: another application took the front unseen, 0.5 s after the row before; then the viewer's input.
  constexpr std::uint8_t kCommand = 0x08, kControl = 0x01, kOption = 0x04;
  const struct {
    const char* what;
    std::function<void()> input;
    bool broughtBack;
  } rows[] = {
      {"a key press", [&] { controller->injectKey(0, 0, true, 0); }, true},
      {"a key release", [&] { controller->injectKey(0, 0, false, 0); }, false},
      {"a key the viewer's table lacks", [&] { controller->injectKey(0xffff, 0, true, 0); }, false},
      {"text", [&] { controller->injectText(QStringLiteral("hi")); }, true},
      {"no text", [&] { controller->injectText(QString()); }, false},
      {"the wheel", [&] { controller->injectScroll(0, -3, false); }, true},
      {"a wheel step of nothing", [&] { controller->injectScroll(0, 0, false); }, false},
      {"a pointer move", [&] { controller->injectAbsolutePointer(30000, 30000); }, false},
      {"control with the down arrow", [&] { controller->injectKey(125, 0, true, kControl); }, true},
      {"command with tab", [&] { controller->injectKey(48, 0, true, kCommand); }, false},
      // The pause after the shortcut: 1.2 s from it, longer than the next row's 0.5 s.
      {"a key press 0.5 s after the shortcut", [&] { controller->injectKey(0, 0, true, 0); }, false},
      {"a key press 1 s after the shortcut", [&] { controller->injectKey(0, 0, true, 0); }, false},
      {"a key press 1.5 s after the shortcut", [&] { controller->injectKey(0, 0, true, 0); }, true},
      {"option with tab", [&] { controller->injectKey(48, 0, true, kOption); }, false},
      {"its release", [&] { controller->injectKey(48, 0, false, kOption); }, false},
      {"control with the right arrow, 1.5 s on", [&] { controller->injectKey(124, 0, true, kControl); }, false},
  };
  for (const auto& row : rows) {
    now = now + 0.5;
    if (std::string_view(row.what).ends_with("1.5 s on")) now = now + 1.0;
    windows->activate(22);
    controller->injector().withState([](HostInputInjector::State& s) { s.observedFrontmostPID = 5151; });
    row.input();
    controller->syncInput([] {});
    EXPECT_EQ(windows->activeWindow(), row.broughtBack ? 21u : 22u) << row.what;
  }
}

TEST_F(HostInputTest, TheWheelTurnsInsideTheStreamedWindow) {
  // A window of 600 x 400 at 1400,100: its inner part leaves 16 pixels at the sides and 24 at the top and bottom.
  controller->injector().setTargetWindow({1400, 100, 600, 400}, 4242);
  const struct {
    platform::CaptureRect window;
    CursorPoint pointer;
    std::vector<std::string> posted;
  } cases[] = {
      {{1400, 100, 600, 400}, {1700, 300}, {"scroll 0,-1"}},
      {{1400, 100, 600, 400}, {1416, 124}, {"scroll 0,-1"}},  // on the inner edge
      {{1400, 100, 600, 400}, {1410, 300}, {"move 1700,300", "scroll 0,-1"}},
      {{1400, 100, 600, 400}, {1700, 490}, {"move 1700,300", "scroll 0,-1"}},
      {{1400, 100, 600, 400}, {100, 100}, {"move 1700,300", "scroll 0,-1"}},
      // A small window: 10 % of its sides.
      {{1400, 100, 100, 100}, {1405, 150}, {"move 1450,150", "scroll 0,-1"}},
      {{1400, 100, 100, 100}, {1412, 150}, {"scroll 0,-1"}},
      // 20 x 20 or less: never re-aimed.
      {{1400, 100, 20, 20}, {100, 100}, {"scroll 0,-1"}},
  };
  for (const auto& c : cases) {
    controller->injector().withState([&](HostInputInjector::State& s) {
      s.customTargetBounds = c.window;
      s.cursorPos = c.pointer;
    });
    controller->injectScroll(0, -1, false);
    EXPECT_EQ(injected(), c.posted) << c.pointer.x << "," << c.pointer.y << " in a window " << c.window.width;
  }
}

}  // namespace
}  // namespace zv::app::host
