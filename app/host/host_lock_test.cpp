// The screen lock during a session: the state (a notice wins over the session's lagging flag for 0.55 s), the
// reactions to a change, and locking with a check that it took effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using support::testing::eventually;
using testing::HostControllerTest;
using testing::kSession;
using ::testing::EndsWith;
using ::testing::HasSubstr;

class HostLockTest : public HostControllerTest {
 protected:
  std::vector<std::string> lockNotices() {
    std::vector<std::string> out;
    for (const auto& c : calls("zv_node_send_peer_rpc"))
      if (c.find("screen.lock_state") != std::string::npos) out.push_back(c);
    return out;
  }
};

TEST_F(HostLockTest, ANoticeWinsOverTheSessionsFlagForAShortWhile) {
  startStreaming();
  struct Step {
    double at;
    bool flag;
    bool expected;
  };
  // An unlock notice while the flag still says locked: unlocked for 0.55 s, then the flag again (and the notice
  // is forgotten, so the flag rules even when it later agrees).
  screenLock->setLocked(true);
  controller->handleScreenLockChange(false, true);
  for (const Step s : {Step{100.0, true, false}, Step{100.5, true, false}, Step{100.6, true, true},
                       Step{100.7, false, false}, Step{100.8, true, true}}) {
    now = s.at;
    screenLock->setLocked(s.flag);
    EXPECT_EQ(controller->isScreenLockedNow(), s.expected) << s.at;
  }
  // A notice that agrees with the flag is forgotten at the first query.
  now = 101.0;
  screenLock->setLocked(true);
  controller->handleScreenLockChange(true, true);
  EXPECT_TRUE(controller->isScreenLockedNow());
  screenLock->setLocked(false);
  EXPECT_FALSE(controller->isScreenLockedNow());
}

TEST_F(HostLockTest, ALockIsReportedToTheCallerAndTheCaptureIsChosenAgainTwice) {
  connectSignaling();
  startStreaming();
  ASSERT_TRUE(rpc("stream.set_quality", R"({"preset":1})").ok);  // records the caller
  controller->syncCapture([] {});
  const auto starts = capture->starts().size();
  screenLock->change(true);  // the session's notice, on this (the main) thread
  ASSERT_TRUE(eventually([&] { return lockNotices().size() == 1; }));
  EXPECT_THAT(lockNotices()[0], HasSubstr(R"(screen.lock_state|{"locked":true})"));
  EXPECT_THAT(calls("zv_host_notify_cursor_lock").back(), EndsWith("0"));
  // The status goes out with the new state; the stream is started again at 120 and 750 ms.
  ASSERT_TRUE(eventually([&] {
    const auto stats = calls("zv_host_notify_stats");
    return !stats.empty() && stats.back().ends_with("|1");
  }));
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == starts + 2; }));
  screenLock->change(false);
  ASSERT_TRUE(eventually([&] { return lockNotices().size() == 2; }));
  EXPECT_THAT(lockNotices()[1], HasSubstr(R"({"locked":false})"));
}

TEST_F(HostLockTest, WithoutACallerOrASessionNothingIsSent) {
  connectSignaling();
  startStreaming();
  screenLock->change(true);
  // No caller recorded: no notice, but the status still carries the lock.
  ASSERT_TRUE(eventually([&] {
    const auto stats = calls("zv_host_notify_stats");
    return !stats.empty() && stats.back().ends_with("|1");
  }));
  EXPECT_TRUE(lockNotices().empty());
  controller->hostSessionDidEnd(kSession, QStringLiteral("bye"));
  const auto stats = calls("zv_host_notify_stats").size();
  screenLock->change(false);
  support::testing::settle();
  controller->syncMedia([] {});
  EXPECT_EQ(calls("zv_host_notify_stats").size(), stats);
}

TEST_F(HostLockTest, ALockWithoutEffectIsReportedAsAFailure) {
  EXPECT_TRUE(controller->lockScreenNow());
  screenLock->setLocked(false);
  screenLock->setLockTakesEffect(false);
  EXPECT_FALSE(controller->lockScreenNow());
  EXPECT_EQ(screenLock->lockRequests(), 2);
}


class HostAutoLockTest : public HostLockTest {
 protected:
  void SetUp() override {
    autoLock = true;
    HostLockTest::SetUp();
  }
};

TEST_F(HostAutoLockTest, OnlyAHangUpOrALocalStopOfALiveSessionLocksTheScreen) {
  struct Case {
    const char* reason;
    bool preference;
    bool session;
    int lockRequests;
  };
  const Case cases[] = {
      {"client_hangup", true, true, 1},  {"manual_stop", true, true, 1},       {"peer_disconnected", true, true, 0},
      {"client_hangup", false, true, 0}, {"client_hangup", true, false, 0},    {"Client_hangup", true, true, 0},
  };
  for (const auto& c : cases) {
    autoLockPreference = c.preference;
    screenLock->setLocked(false);
    const int before = screenLock->lockRequests();
    if (c.session) controller->hostSessionDidStart(kSession, QStringLiteral("viewer"), 60, 20000, false);
    {
      std::lock_guard lock(sleepsLock);
      sleeps.clear();
    }
    controller->hostSessionDidEnd(kSession, QString::fromUtf8(c.reason));
    controller->syncLock([] {});
    EXPECT_EQ(screenLock->lockRequests() - before, c.lockRequests) << c.reason << " " << c.preference << c.session;
    if (c.lockRequests) {
      std::lock_guard lock(sleepsLock);
      EXPECT_THAT(sleeps, ::testing::ElementsAre(std::chrono::microseconds(250000))) << "locks 0.25 s later";
    }
  }
}

TEST_F(HostLockTest, AnUnlockPutsMovedWindowsBackOnItsScheduleAndALockNeverMovesThem) {
  startStreaming();
  windows->setWindows({testing::window(21, 4242, "notes", {1400, 100, 600, 400}, "n")});
  windows->setActive(21);
  ASSERT_TRUE(rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})").ok);
  const auto fitted = windows->window(21)->frame;
  ASSERT_NE(fitted.width, 600);
  screenLock->change(true);
  EXPECT_FALSE(controller->windowManager().withState([](auto& s) { return s.activeTarget.has_value(); }));
  EXPECT_FALSE(controller->restoreScheduled());
  EXPECT_EQ(windows->window(21)->frame, fitted);

  // The window refuses its old size: six attempts about 2.8 s in all, then it is given up and the task ends.
  windows->setResponse(21, {0, 1e9, {0, 0, 40, 0}});
  windows->clearRequests();
  screenLock->change(false);
  EXPECT_TRUE(controller->restoreScheduled());
  ASSERT_TRUE(eventually([&] { return !controller->restoreScheduled(); }));
  const auto requests = windows->requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "resize 21 600x400"), 12) << "two resizes an attempt";
  EXPECT_TRUE(controller->windowManager().withState([](auto& s) { return s.pendingRestoreFrames.empty(); }));
}

}  // namespace
}  // namespace zv::app::host
