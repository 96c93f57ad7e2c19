// Following the local user's frontmost application in display mode: the stream moves to its display unless a
// display is pinned; on the same display a fresh frame is checked for (keyframes, or a still, within the check's
// gates); layout changes rebuild the stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using support::testing::eventually;
using testing::HostControllerTest;

constexpr std::int32_t kSideApp = 4242;  // a window on the side display (id 7, left)
constexpr std::int32_t kMainApp = 5151;  // a window mostly on the main display (id 3)

class HostFocusTest : public HostControllerTest {
 protected:
  void SetUp() override {
    HostControllerTest::SetUp();
    platform::ShareableContent content;
    content.displays = {{7, {0, 0, 1280, 800}, "side", false}, {3, {1280, 0, 3840, 2160}, "main", true}};
    capture->setContent(content);
    // The main application's window is the top-most: the desktop's display before anything is activated.
    windows->setWindows({testing::window(12, kMainApp, "Main", {1000, 100, 1200, 900}, "editor"),
                         testing::window(11, kSideApp, "Side", {100, 100, 600, 400}, "notes")});
    startStreaming();
    // Past the moment after the session start in which activations count as the host's own switches.
    now = now + 1.0;
  }
  std::uint32_t streamedDisplay() {
    const auto starts = capture->starts();
    return std::get<platform::DisplayFilter>(starts.back().filter).displayId;
  }
};

TEST_F(HostFocusTest, TheDisplayStreamFollowsTheFrontmostApplicationUnlessAPinHoldsIt) {
  EXPECT_EQ(streamedDisplay(), 3u);
  const auto before = capture->starts().size();
  workspace->activate(kSideApp);
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == before + 1; }));
  EXPECT_EQ(streamedDisplay(), 7u);
  EXPECT_EQ(controller->snapshot().capturedDisplayId, 7u);
  workspace->activate(kMainApp);
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == before + 2; }));
  EXPECT_EQ(streamedDisplay(), 3u);

  // Pinned to the main display: the side application coming to the front moves nothing.
  ASSERT_TRUE(rpc("display.select", R"({"display_id":3})").ok);
  const auto pinned = capture->starts().size();
  workspace->activate(kSideApp);
  workspace->changeScreens();  // a layout change still rebuilds, on the pinned display
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == pinned + 1; }));
  EXPECT_EQ(streamedDisplay(), 3u);
}

TEST_F(HostFocusTest, OnTheSameDisplayAFreshFrameIsCheckedFor) {
  // Nothing live arrives after the change: the check takes a still.
  const auto stills = capture->stills().size();
  now = now + 1.0;
  const double change = now;
  workspace->activate(kMainApp);
  ASSERT_TRUE(eventually([&] { return capture->stills().size() == stills + 1; }));
  EXPECT_EQ(capture->starts().size(), 1u);  // the session's one stream, not restarted
  // The watchdog, still awaiting the fresh frame, spaces its own forced stills from the check's.
  const auto tickAt = [&](double at) {
    now = at;
    controller->syncMedia([&] { controller->captureWatchdogTick(); });
    controller->syncStill([] {});
    return capture->stills().size() - stills;
  };
  EXPECT_EQ(tickAt(change + 0.25), 1u);  // overdue (0.22 s), but only 0.25 s after the check's still
  EXPECT_EQ(tickAt(change + 0.40), 2u);
}

TEST_F(HostFocusTest, TheFreshFrameCheckAsksForKeyframesOrAStillWithinItsGates) {
  using Target = host_tools::ActiveSingleWindowTarget;
  const struct {
    const char* what;
    double frameAfterChange;  // when the last live frame came, from the change
    bool locked;
    std::optional<Target> singleApp;
    std::size_t stills;
    int keyframes;  // encoded at once: the last frame again, or the still
    bool repeated;  // one more keyframe 300 ms later
  } rows[] = {
      {"a frame after the change", 0.05, false, std::nullopt, 0, 1, true},
      {"a frame at the change itself", 0, false, std::nullopt, 0, 1, true},
      {"the last frame before it", -0.05, false, std::nullopt, 1, 1, false},
      {"a locked screen", 0.05, true, std::nullopt, 0, 0, false},
      {"single-app mode", 0.05, false, Target{11, kSideApp, "Side", "notes", {}}, 0, 0, false},
  };
  double change = now + 1.0;
  for (const auto& row : rows) {
    change += 1.0;
    now = change + row.frameAfterChange;
    ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, static_cast<std::uint64_t>(now * 1e6))));
    controller->syncMedia([] {});
    screenLock->setLocked(row.locked);
    controller->windowManager().withState([&](auto& s) { s.activeTarget = row.singleApp; });
    const int keyframes = keyframeSubmissions();
    const auto stills = capture->stills().size();
    now = change + 0.18;
    controller->syncMedia([&] { controller->checkFreshFrame(change); });
    controller->syncStill([] {});
    controller->syncMedia([] {});
    EXPECT_EQ(capture->stills().size() - stills, row.stills) << row.what;
    EXPECT_EQ(keyframeSubmissions() - keyframes, row.keyframes) << row.what;
    if (row.repeated) {
      EXPECT_TRUE(eventually([&] { return keyframeSubmissions() - keyframes == 2; })) << row.what;
    }
    screenLock->setLocked(false);
    controller->windowManager().withState([](auto& s) { s.activeTarget.reset(); });
  }
  // The repeat asks once more only while the frame since the change is still the newest news.
  const int keyframes = keyframeSubmissions();
  controller->syncMedia([&] { controller->repeatKeyframeIfFresh(now + 1.0); });
  EXPECT_EQ(keyframeSubmissions(), keyframes);
  controller->syncMedia([&] { controller->repeatKeyframeIfFresh(now - 1.0); });
  EXPECT_EQ(keyframeSubmissions(), keyframes + 1);
}

TEST_F(HostFocusTest, ADesktopSwitchFollowsTheApplicationFrontmostThen) {
  const auto before = capture->starts().size();
  workspace->activate(kMainApp);
  controller->syncMedia([] {});
  // The side application is frontmost on the new desktop (the monitor says so, no activation came).
  workspace->setFrontmost(kSideApp);
  workspace->switchDesktop();
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == before + 1; }));
  EXPECT_EQ(streamedDisplay(), 7u);
}

TEST_F(HostFocusTest, InSingleAppModeTheTargetFollowsTheUsersApplicationButNotTheHostsOwnSwitches) {
  windows->setWindows({testing::window(21, kSideApp, "Side", {100, 100, 600, 400}, "notes"),
                       testing::window(22, kMainApp, "Main", {1400, 100, 600, 400}, "editor")});
  windows->setActive(21);
  ASSERT_TRUE(rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})").ok);
  const auto target = [&] {
    return controller->windowManager().withState([](auto& s) { return s.activeTarget ? s.activeTarget->windowID : 0u; });
  };
  ASSERT_EQ(target(), 21u);
  // The window manager is bringing an application forward itself: the activation waits for a reconcile.
  now = now + 2.0;
  controller->windowManager().withState([](auto& s) { s.pendingProgrammaticPID = kSideApp; });
  windows->activate(22);
  workspace->activate(kMainApp);
  support::testing::settle();
  controller->syncWindows([] {});
  EXPECT_EQ(target(), 21u);
  // Once that switch is over, the reconcile follows the user's application: its window is fitted and streamed.
  controller->windowManager().withState([](auto& s) { s.pendingProgrammaticPID.reset(); });
  ASSERT_TRUE(eventually([&] { return target() == 22u; }));
  ASSERT_TRUE(eventually([&] {
    const auto f = capture->starts().back().filter;
    return std::holds_alternative<platform::WindowFilter>(f) && std::get<platform::WindowFilter>(f).windowId == 22u;
  }));
}

}  // namespace
}  // namespace zv::app::host
