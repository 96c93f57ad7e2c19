// The watchdog's decisions, tick by tick on a manual clock: keepalive on a healthy stream, stills and spaced
// rebuilds without one, a lock that no notice reported, a pin whose display went away, and the status report.
#include <functional>
#include <future>

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using support::testing::eventually;
using testing::HostControllerTest;
using testing::kSession;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class HostWatchdogTest : public HostControllerTest {
 protected:
  void tick(double at) {
    now = at;
    // The stills the tick asks for run before the transitions it enqueues (held back by a gate transition), so
    // that a rebuild's switch never races a still's admission.
    std::promise<void> gate;
    controller->enqueueCaptureTransition([opened = gate.get_future().share()] { opened.wait(); });
    controller->syncMedia([this] { controller->captureWatchdogTick(); });
    controller->syncStill([] {});
    controller->syncMedia([] {});
    gate.set_value();
    controller->syncCapture([] {});
    controller->syncStill([] {});
    controller->syncMedia([] {});
  }
  std::size_t starts() const { return capture->starts().size(); }
  std::size_t stills() const { return capture->stills().size(); }
  std::vector<std::string> lockNotices() {
    std::vector<std::string> out;
    for (const auto& c : calls("zv_node_send_peer_rpc"))
      if (c.find("screen.lock_state") != std::string::npos) out.push_back(c);
    return out;
  }
};

TEST_F(HostWatchdogTest, AHealthyStreamGetsOnlyTheKeepalive) {
  startStreaming();
  const auto startsBefore = starts(), stillsBefore = stills();
  const auto submissions = encoder->submissions().size();
  // Ticks for two seconds with live frames coming: nothing is rebuilt and no still is taken; the encoder
  // repeats its last frame (every 0.9 s on a direct route).
  for (double t = 100.05; t < 102.1; t += 0.3) {
    ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Idle, 0)));
    controller->syncMedia([] {});
    tick(t);
  }
  EXPECT_EQ(starts(), startsBefore);
  EXPECT_EQ(stills(), stillsBefore);
  EXPECT_GT(encoder->submissions().size(), submissions);
}

TEST_F(HostWatchdogTest, WithoutAStreamEveryStaleTickTakesAStillAndRebuildsAreSpaced) {
  startStreaming();
  const int queries = capture->contentQueries();
  capture->failNextStart();
  capture->emitStop("the server went away");
  // The recovery's own restart fails: from here on no stream runs.
  ASSERT_TRUE(eventually([&] { return capture->contentQueries() > queries; }));
  controller->syncCapture([] {});
  ASSERT_EQ(capture->running(), 0);
  std::vector<int> stillsPerTick, rebuildsPerTick;
  for (double t : {100.2, 100.5, 100.9, 101.3, 101.7, 102.1, 102.5, 102.9}) {
    const auto s0 = stills();
    const int a0 = capture->startAttempts();
    capture->failNextStart();
    tick(t);
    stillsPerTick.push_back(static_cast<int>(stills() - s0));
    rebuildsPerTick.push_back(capture->startAttempts() - a0);
  }
  // Stale from 0.35 s on (the stream's start was at 100): a still per tick; rebuilds more than 1.8 s apart.
  EXPECT_THAT(stillsPerTick, ElementsAre(0, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_THAT(rebuildsPerTick, ElementsAre(0, 1, 0, 0, 0, 0, 1, 0));
  EXPECT_EQ(capture->running(), 0);
}

TEST_F(HostWatchdogTest, ALockThatNoNoticeReportedIsHandledWithinOneTick) {
  connectSignaling();
  startStreaming();
  ASSERT_TRUE(rpc("stream.set_quality", R"({"preset":1})").ok);  // records the caller
  controller->syncCapture([] {});
  const auto startsBefore = starts();
  tick(100.3);
  EXPECT_THAT(lockNotices(), IsEmpty());
  screenLock->setLocked(true);
  tick(100.6);
  // The peer is told, capture is rebuilt for the current target, and the lock screen gets a still.
  ASSERT_TRUE(eventually([&] { return lockNotices().size() == 1; }));
  EXPECT_THAT(lockNotices()[0], HasSubstr(R"(screen.lock_state|{"locked":true})"));
  EXPECT_EQ(starts(), startsBefore + 1);
  EXPECT_THAT(calls("zv_host_notify_stats").back(), ::testing::EndsWith("|1"));
  screenLock->setLocked(false);
  tick(100.9);
  ASSERT_TRUE(eventually([&] { return lockNotices().size() == 2; }));
  EXPECT_THAT(lockNotices()[1], HasSubstr(R"({"locked":false})"));
  EXPECT_EQ(starts(), startsBefore + 2);
}

TEST_F(HostWatchdogTest, EveryTickReportsTheStatusWithTheShieldsRealState) {
  startStreaming();
  // Tick by tick: what changed before it, and the flags its report carries (relay, privacy, locked).
  const struct {
    const char* before;
    std::function<void()> change;
    const char* flags;
  } ticks[] = {
      {"nothing", [] {}, "|0|0|0|0"},
      {"nothing again", [] {}, "|0|0|0|0"},
      {"the shield on, two covers", [&] { controller->setPrivacyShield(true); }, "|0|0|1|0"},
      {"a monitor less", [&] { shield->changeMonitors(1); }, "|0|0|1|0"},
      {"no monitor to cover", [&] { shield->changeMonitors(0); }, "|0|0|0|0"},
      {"a monitor again", [&] { shield->changeMonitors(2); }, "|0|0|1|0"},
      {"a relay route", [&] { controller->updateBitrate(8000, true); }, "|1|0|1|0"},
      {"the screen locked", [&] { screenLock->setLocked(true); }, "|1|0|1|1"},
      {"the shield off", [&] { controller->setPrivacyShield(false); }, "|1|0|0|1"},
  };
  double t = 100.05;
  for (const auto& c : ticks) {
    c.change();
    // The shield's switch runs on the main thread.
    QCoreApplication::processEvents();
    const auto sent = calls("zv_host_notify_stats").size();
    tick(t += 0.3);
    const auto reports = calls("zv_host_notify_stats");
    ASSERT_GT(reports.size(), sent) << c.before;
    EXPECT_THAT(reports.back(), ::testing::EndsWith(c.flags)) << c.before << ": " << reports.back();
  }
}

TEST_F(HostWatchdogTest, APinWhoseDisplayWentAwayIsDroppedAndTheStreamMovesToThePointersDisplay) {
  startStreaming();
  ASSERT_TRUE(rpc("display.select", R"({"display_id":7})").ok);
  EXPECT_EQ(controller->pinnedDisplay(), 7u);
  EXPECT_EQ(controller->snapshot().capturedDisplayId, 7u);
  const auto startsBefore = starts();
  tick(100.3);
  EXPECT_EQ(starts(), startsBefore);  // the pin is what streams
  platform::ShareableContent content;
  content.displays = {{3, {1280, 0, 3840, 2160}, "main", true}};
  capture->setContent(content);
  tick(100.6);
  EXPECT_EQ(controller->pinnedDisplay(), 0u);
  ASSERT_EQ(starts(), startsBefore + 1);
  EXPECT_EQ(std::get<platform::DisplayFilter>(capture->starts().back().filter).displayId, 3u);
}

TEST_F(HostWatchdogTest, NothingHappensOutsideASession) {
  startStreaming();
  controller->hostSessionDidEnd(kSession, QStringLiteral("bye"));
  controller->syncCapture([] {});
  const auto startsBefore = starts(), stillsBefore = stills(), statsBefore = calls("zv_host_notify_stats").size();
  screenLock->setLocked(true);
  tick(105);
  EXPECT_EQ(starts(), startsBefore);
  EXPECT_EQ(stills(), stillsBefore);
  EXPECT_EQ(calls("zv_host_notify_stats").size(), statsBefore);
}

TEST_F(HostWatchdogTest, InSingleAppModeTheStreamFollowsTheTargetsSizeAndLeavesWhenItCloses) {
  connectSignaling();
  startStreaming();
  ASSERT_TRUE(rpc("stream.set_quality", R"({"preset":1})").ok);  // records the caller
  windows->setWindows({testing::window(21, 4242, "notes", {1400, 100, 600, 400}, "n")});
  windows->setActive(21);
  now = 102;  // past the session start's own switch
  ASSERT_TRUE(rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})").ok);
  const auto windowStream = [&] {
    const auto f = capture->starts().back().filter;
    return std::holds_alternative<platform::WindowFilter>(f) ? std::get<platform::WindowFilter>(f).windowId : 0u;
  };
  ASSERT_EQ(windowStream(), 21u);
  const auto fitted = windows->window(21)->frame;
  const auto before = starts();
  tick(103.0);
  windows->resize(21, fitted.width + 5, fitted.height);
  tick(103.3);
  EXPECT_EQ(starts(), before) << "5 points is no new size";
  windows->resize(21, fitted.width + 10, fitted.height);
  tick(103.6);
  ASSERT_EQ(starts(), before + 1);
  EXPECT_EQ(windowStream(), 21u);
  EXPECT_EQ(capture->starts().back().config.width % 2, 0);

  // While the window manager switches applications itself the window may be away: not counted.
  windows->removeWindow(21);
  controller->windowManager().withState([](auto& s) { s.pendingProgrammaticPID = 4242; });
  tick(104.0);
  tick(104.3);
  EXPECT_TRUE(controller->windowManager().withState([](auto& s) { return s.activeTarget.has_value(); }));
  controller->windowManager().withState([](auto& s) { s.pendingProgrammaticPID.reset(); });
  // Two ticks without it: the desktop again, and the caller hears of it.
  tick(105.5);
  EXPECT_TRUE(controller->windowManager().withState([](auto& s) { return s.activeTarget.has_value(); }));
  tick(105.8);
  EXPECT_FALSE(controller->windowManager().withState([](auto& s) { return s.activeTarget.has_value(); }));
  EXPECT_TRUE(std::holds_alternative<platform::DisplayFilter>(capture->starts().back().filter));
  ASSERT_TRUE(eventually([&] {
    for (const auto& c : calls("zv_node_send_peer_rpc"))
      if (c.find("window.state_changed") != std::string::npos && c.find(R"("active_window_id":21)") != std::string::npos)
        return true;
    return false;
  }));
}

}  // namespace
}  // namespace zv::app::host
