#include "app/host/host_controller.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_controller_test_support.hpp"

namespace zv::app::host {
namespace {

using support::testing::eventually;
using testing::HostControllerTest;
using testing::kSession;
using ::testing::ElementsAre;
using ::testing::EndsWith;

TEST_F(HostControllerTest, SessionStartBoundsFrameRateAndBitRateByRoute) {
  struct Case {
    std::uint16_t fps;
    std::uint32_t kbps;
    bool relay;
    std::uint16_t fpsUsed;
    std::uint32_t kbpsUsed;
    std::uint32_t encoderKbps;
  };
  const Case cases[] = {
      {10, 8000, true, 24, 3000, 3000},   {60, 2000, true, 30, 2000, 2000},
      {10, 100, false, 30, 100, 500},     {240, 90000, false, 120, 90000, 60000},
      {60, 20000, false, 60, 20000, 20000},
  };
  for (const auto& c : cases) {
    controller->hostSessionDidStart(kSession, QStringLiteral("viewer"), c.fps, c.kbps, c.relay);
    const auto s = controller->snapshot();
    EXPECT_EQ(s.fps, c.fpsUsed) << c.fps << (c.relay ? " relay" : " direct");
    EXPECT_EQ(s.kbps, c.kbpsUsed) << c.kbps;
    EXPECT_EQ(controller->encoderTargetKbps(), c.encoderKbps) << c.kbps;
  }
}

TEST_F(HostControllerTest, AStartStreamsThePrimaryDisplayAndSendsKeyframesAtOnceAndTwiceMore) {
  startStreaming();
  const auto starts = capture->starts();
  ASSERT_EQ(starts.size(), 1u);
  const auto* filter = std::get_if<platform::DisplayFilter>(&starts[0].filter);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->displayId, 3u);
  EXPECT_EQ(starts[0].config.width, 1920);
  EXPECT_EQ(starts[0].config.height, 1080);
  EXPECT_EQ(starts[0].config.fps, 60);
  EXPECT_THAT(capture->stills(), ElementsAre(std::pair{1920, 1080}));
  EXPECT_EQ(controller->snapshot().capturedDisplayId, 3u);
  // The still goes out first, as a keyframe with the stream's size.
  ASSERT_FALSE(videoPushes().empty());
  EXPECT_THAT(videoPushes()[0], EndsWith("|1920|1080|100000000|1|0|1"));
  EXPECT_FALSE(controller->snapshot().audioStreamingEnabled);
  EXPECT_EQ(audio->starts(), 0) << "no sound until the peer asks";
}

TEST_F(HostControllerTest, OnlyTheLaterOfTwoQuickStartsGetsAStream) {
  std::promise<void> release;
  auto held = release.get_future().share();
  controller->enqueueCaptureTransition([held] { held.wait(); });
  controller->hostSessionDidStart(QStringLiteral("s1"), QStringLiteral("viewer"), 60, 20000, false);
  controller->hostSessionDidStart(QStringLiteral("s2"), QStringLiteral("viewer"), 60, 20000, false);
  release.set_value();
  controller->syncCapture([] {});
  EXPECT_EQ(capture->starts().size(), 1u);
  EXPECT_EQ(capture->running(), 1);
  EXPECT_EQ(controller->snapshot().sessionId, QStringLiteral("s2"));
}

TEST_F(HostControllerTest, TheEndOfAnOlderSessionChangesNothingAndAnEmptyIdEndsTheCurrentOne) {
  startStreaming();
  controller->hostSessionDidEnd(QStringLiteral("older"), QStringLiteral("client_hangup"));
  controller->syncCapture([] {});
  EXPECT_EQ(controller->snapshot().sessionId, kSession);
  EXPECT_EQ(capture->running(), 1);

  controller->hostSessionDidEnd(QString(), QStringLiteral("manual_stop"));
  controller->syncCapture([] {});
  EXPECT_FALSE(controller->snapshot().sessionId);
  EXPECT_EQ(capture->running(), 0);
}

TEST_F(HostControllerTest, IdleFramesAreDroppedAndCompleteOnesEncodedWithTheirTime) {
  startStreaming();
  const auto before = encoder->submissions().size();
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Idle, 5)));
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 200'000'000)));
  controller->syncMedia([] {});
  const auto subs = encoder->submissions();
  ASSERT_EQ(subs.size(), before + 1);
  EXPECT_EQ(subs.back().ptsUs, 200'000'000u);
}

// An encoder that gives each picture's output two pictures later (libx265 above 1920x1080): keyframes still come
// out at once, a change comes out when the capture next finds the screen unchanged.
TEST_F(HostControllerTest, AnIdleFrameGivesOutTheChangeAnEncoderHeldBack) {
  encoder->holdOutput(2);
  startStreaming();
  const auto pushed = [&](const std::string& what) {
    const auto pushes = videoPushes();
    return std::any_of(pushes.begin(), pushes.end(), [&](const std::string& p) { return p.find(what) != p.npos; });
  };
  EXPECT_TRUE(pushed("|1920|1080|100000000|1|"));
  // A new size: a new session, whose first picture is a keyframe.
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 200'000'000)));
  controller->syncMedia([] {});
  EXPECT_TRUE(pushed("|64|32|200000000|1|"));
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 300'000'000)));
  controller->syncMedia([] {});
  EXPECT_FALSE(pushed("|64|32|300000000|"));
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Idle, 0)));
  controller->syncMedia([] {});
  EXPECT_TRUE(pushed("|64|32|300000000|0|"));
}

TEST_F(HostControllerTest, FramesThatPileUpBehindABusyEncoderLeaveOnlyTheNewestWaiting) {
  startStreaming();
  const auto before = encoder->submissions().size();
  // The media queue is busy (as with a slow encode) while the stream delivers four frames.
  std::promise<void> release;
  std::promise<void> busy;
  auto held = std::async(std::launch::async, [&] {
    controller->syncMedia([&] {
      busy.set_value();
      release.get_future().wait();
    });
  });
  busy.get_future().wait();
  const std::vector<std::uint64_t> times = {210'000'000u, 220'000'000u, 230'000'000u, 240'000'000u};
  for (const auto pts : times) ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, pts)));
  release.set_value();
  held.wait();
  controller->syncMedia([] {});
  const auto subs = encoder->submissions();
  ASSERT_EQ(subs.size(), before + EncodeQueue::kCapacity);
  for (std::size_t i = 0; i < EncodeQueue::kCapacity; ++i)
    EXPECT_EQ(subs[before + i].ptsUs, times[times.size() - EncodeQueue::kCapacity + i]) << "the oldest were dropped";
}

TEST_F(HostControllerTest, KeyframeRequestsCloserThanTheRouteAllowsAreDropped) {
  struct Case {
    bool relay;
    double gap;
    int keyframes;  // of two requests
  };
  for (const Case c : {Case{false, 0.1, 1}, Case{false, 0.2, 2}, Case{true, 0.4, 1}, Case{true, 0.5, 2}}) {
    startStreaming(c.relay);
    const int before = keyframeSubmissions();
    controller->requestKeyframe();
    controller->syncMedia([] {});
    now = now + c.gap;
    controller->requestKeyframe();
    controller->syncMedia([] {});
    EXPECT_EQ(keyframeSubmissions() - before, c.keyframes) << c.relay << " " << c.gap;
    controller->hostSessionDidEnd(QString(), QStringLiteral("x"));
    controller->syncCapture([] {});
    now = now + 10;
  }
}

// The host ends while something still holds the controller (a request being served, a call of the core's in
// flight): from close() on nothing reaches the core, which may go before that holder lets the controller go.
TEST_F(HostControllerTest, OnceClosedNothingMoreReachesTheCoreOrTheDesktop) {
  startStreaming();
  const auto pushed = videoPushes().size();
  const auto submitted = encoder->submissions().size();
  const auto started = capture->starts().size();
  const auto injected = input->events().size();
  controller->close();
  EXPECT_EQ(capture->running(), 0) << "the stream ended with the host";
  now = now + 10;  // past the keyframe spacing
  controller->requestKeyframe();
  controller->hostSessionDidStart(QStringLiteral("s2"), QStringLiteral("viewer"), 60, 20000, false);
  controller->injectMouseButton(0, true, true, 100, 100, 1);
  controller->syncMedia([] {});  // returns at once: the queues are closed
  controller->syncCapture([] {});
  EXPECT_EQ(videoPushes().size(), pushed);
  EXPECT_EQ(encoder->submissions().size(), submitted);
  EXPECT_EQ(capture->starts().size(), started);
  EXPECT_EQ(input->events().size(), injected);
}

TEST_F(HostControllerTest, BitRateUpdatesCapTheRelayRouteAndARouteChangeRebuildsTheSession) {
  startStreaming();
  struct Case {
    std::uint32_t kbps;
    bool relay;
    std::uint32_t kbpsUsed;
    std::uint32_t encoderKbps;
  };
  for (const Case c : {Case{6000, true, 4000, 4000}, Case{300, false, 300, 500}, Case{70000, false, 70000, 60000}}) {
    controller->updateBitrate(c.kbps, c.relay);
    EXPECT_EQ(controller->snapshot().kbps, c.kbpsUsed) << c.kbps;
    EXPECT_EQ(controller->encoderTargetKbps(), c.encoderKbps) << c.kbps;
  }
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 290'000'000)));
  controller->syncMedia([] {});
  const auto sessions = encoder->configs().size();
  controller->updateBitrate(5000, false);  // the same route: nothing rebuilt
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 300'000'000)));
  controller->syncMedia([] {});
  EXPECT_EQ(encoder->configs().size(), sessions);

  controller->updateBitrate(5000, true);
  ASSERT_TRUE(capture->emitFrame(frame(platform::FrameStatus::Complete, 300'100'000)));
  controller->syncMedia([] {});
  EXPECT_EQ(encoder->configs().size(), sessions + 1);
  EXPECT_TRUE(encoder->submissions().back().forceKeyframe);
}

TEST_F(HostControllerTest, AStreamThatStopsDuringASessionIsStartedAgain) {
  startStreaming();
  ASSERT_TRUE(capture->emitStop("the X server went away"));
  ASSERT_TRUE(eventually([&] { return capture->starts().size() == 2 && capture->running() == 1; }));

  controller->hostSessionDidEnd(QString(), QStringLiteral("client_hangup"));
  controller->syncCapture([] {});
  EXPECT_EQ(capture->running(), 0);
}

TEST_F(HostControllerTest, AWindowStreamIsSizedForTheWindowAndRestartedWhenItsSizeSettlesElsewhere) {
  startStreaming();
  const platform::CaptureWindow window{42, 0, "editor", "notes", {100, 100, 300, 150}, true};
  struct Case {
    int grownBy;
    bool restarts;
  };
  for (const Case c : {Case{8, false}, Case{9, true}}) {
    windows->setWindows({testing::window(42, 0, "editor", {100, 100, 300.0 + c.grownBy, 150}, "notes")});
    const auto startsBefore = capture->starts().size();
    const int queriesBefore = capture->contentQueries();
    controller->enqueueCaptureTransition([&] { controller->startSingleWindowStream(window); });
    controller->syncCapture([] {});
    ASSERT_EQ(capture->starts().size(), startsBefore + 1);
    const auto started = capture->starts().back();
    ASSERT_TRUE(std::holds_alternative<platform::WindowFilter>(started.filter));
    EXPECT_EQ(std::get<platform::WindowFilter>(started.filter).windowId, 42u);
    // Raised to 200 high, then twice the size.
    EXPECT_EQ(started.config.width, 600);
    EXPECT_EQ(started.config.height, 400);
    EXPECT_EQ(controller->snapshot().capturedDisplayId, 3u) << "a window stream leaves the display alone";

    // The settle check looks at the window once.
    ASSERT_TRUE(eventually([&] { return capture->contentQueries() > queriesBefore; }));
    controller->syncCapture([] {});
    EXPECT_EQ(capture->starts().size(), startsBefore + (c.restarts ? 2 : 1)) << c.grownBy;
    if (c.restarts) {
      EXPECT_EQ(capture->starts().back().config.width, 2 * 309);
    }
  }
}

TEST_F(HostControllerTest, AFailedStartOrContentQueryLeavesNoStream) {
  capture->failNextStart();
  controller->hostSessionDidStart(kSession, QStringLiteral("viewer"), 60, 20000, false);
  controller->syncCapture([] {});
  EXPECT_EQ(capture->running(), 0);
  EXPECT_TRUE(capture->stills().empty());
  capture->failContent(true);
  controller->enqueueCaptureTransition([&] { controller->startFullDesktopStream(); });
  controller->syncCapture([] {});
  EXPECT_EQ(capture->running(), 0);
}

TEST(StreamRecoveryBackoff, DoublesUpToThreeSecondsAndStartsAgainAfterAGoodFrame) {
  StreamRecoveryBackoff backoff;
  std::vector<long> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(backoff.next().count());
  EXPECT_THAT(delays, ElementsAre(180, 360, 720, 1440, 2880, 3000, 3000, 3000));
  backoff.reset();
  EXPECT_EQ(backoff.next().count(), 180);
}

TEST_F(HostControllerTest, SoundIsCapturedAndSentOnceThePeerAsksForIt) {
  startStreaming();
  const auto reply = rpc("stream.set_audio", R"({"enabled":true})");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, QStringLiteral("{\"ok\":true}"));
  ASSERT_TRUE(eventually([&] { return audio->running(); }));
  EXPECT_EQ(controller->snapshot().callerDeviceId, bridge::testing::kOther);

  platform::AudioSampleBuffer loud;
  loud.frames = 480;
  loud.buffers.assign(1, std::vector<std::uint8_t>(480 * 2 * 4));
  for (std::size_t i = 0; i < loud.frames * 2; ++i) {
    const float v = (i % 4 < 2) ? 0.5f : -0.5f;
    std::memcpy(loud.buffers[0].data() + i * 4, &v, 4);
  }
  loud.ptsUs = 123;
  ASSERT_TRUE(audio->emitBuffer(loud));
  controller->syncMedia([] {});
  EXPECT_THAT(calls("zv_host_push_audio_packet"), ElementsAre("1024|123|48000|2", "896|5456|48000|2"));

  EXPECT_TRUE(rpc("stream.set_audio", "not json").ok);
  ASSERT_TRUE(eventually([&] { return !audio->running(); }));
}

TEST_F(HostControllerTest, PeerRequests) {
  controller->hostSessionDidStart(kSession, QStringLiteral("viewer"), 60, 20000, false);
  EXPECT_TRUE(rpc("stream.set_quality", R"({"preset":7})").ok);
  EXPECT_EQ(controller->snapshot().qualityPreset, 2);
  EXPECT_EQ(controller->snapshot().kbps, 5000u);
  EXPECT_TRUE(rpc("stream.set_quality", "{}").ok);
  EXPECT_EQ(controller->snapshot().qualityPreset, 1);
  EXPECT_EQ(controller->snapshot().kbps, 14000u);

  // Power actions are for trusted devices only.
  const auto untrusted = rpc("power.action", R"({"action":"sleep"})");
  EXPECT_FALSE(untrusted.ok);
  EXPECT_EQ(untrusted.json, QStringLiteral("{\"error\":\"被控端未授权此设备使用远程工具\"}"));

  svc().setAllowHostControl(false);
  const auto refused = rpc("stream.set_audio", R"({"enabled":true})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, QStringLiteral("{\"error\":\"对方电脑当前已关闭「允许远控」开关\"}"));
  EXPECT_FALSE(controller->snapshot().audioStreamingEnabled);
}

// The time limit of a transition passes only when the test lets it: a transition is never left behind because
// a loaded machine ran it slowly.
class HostTransitionLimitTest : public HostControllerTest {
 protected:
  HostTransitionLimitTest() {
    transitionTimer = [this](std::chrono::milliseconds, std::function<void()> check) {
      std::lock_guard lock(checksLock_);
      checks_.push_back(std::move(check));
    };
  }
  // The time limit passes for every transition watched so far: the one running now is left behind (or, with
  // two left behind already, watched again); for those that returned nothing happens.
  void letTheTimeLimitPass() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(checksLock_);
      due.swap(checks_);
    }
    for (auto& check : due) check();
  }

 private:
  std::mutex checksLock_;
  std::vector<std::function<void()>> checks_;
};

TEST_F(HostTransitionLimitTest, AStuckTransitionIsLeftBehindAndTheNextOnesRun) {
  startStreaming();
  const auto starts = capture->starts().size();
  std::promise<void> release;
  std::atomic<bool> entered{false}, resumed{false}, next{false};
  controller->enqueueCaptureTransition([&, stuck = release.get_future().share()] {
    entered = true;
    stuck.wait();
    // What the stuck transition starts when it comes back is not kept.
    controller->startFullDesktopStream();
    resumed = true;
  });
  controller->enqueueCaptureTransition([&] { next = true; });
  controller->enqueueCaptureTransition([&] { controller->startFullDesktopStream(); });
  // (No ASSERT before the release: the stuck thread must be let go for the controller to end.)
  EXPECT_TRUE(eventually([&] { return entered.load(); }));
  EXPECT_FALSE(next.load()) << "the next one waits while the time limit has not passed";
  letTheTimeLimitPass();
  EXPECT_TRUE(eventually([&] { return next.load(); }));
  EXPECT_TRUE(eventually([&] { return capture->starts().size() == starts + 1; }));
  EXPECT_EQ(queuesNamed("zv-host-capture"), 2) << "the fresh capture queue comes from the parts' factory";
  release.set_value();
  ASSERT_TRUE(eventually([&] { return resumed.load(); }));
  controller->syncCapture([] {});
  EXPECT_EQ(capture->starts().size(), starts + 1);
  EXPECT_EQ(capture->running(), 1);
  // Later transitions still run one after another on the new queue.
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) controller->enqueueCaptureTransition([&order, i] { order.push_back(i); });
  controller->syncCapture([] {});
  EXPECT_THAT(order, ElementsAre(0, 1, 2));
}

TEST_F(HostTransitionLimitTest, AtMostTwoStuckTransitionsAreLeftBehindAtOnce) {
  startStreaming();
  std::promise<void> releases[3];
  std::atomic<int> entered{0};
  std::atomic<bool> nextRan{false};
  for (auto& r : releases) {
    controller->enqueueCaptureTransition([&entered, stuck = r.get_future().share()] {
      ++entered;
      stuck.wait();
    });
  }
  controller->enqueueCaptureTransition([&] { nextRan = true; });
  // Two are left behind as their time limits pass; the third's passes with two left behind already, so it is
  // waited for and the one after it does not run.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(eventually([&] { return entered == i; })) << i;
    letTheTimeLimitPass();
  }
  EXPECT_EQ(controller->stuckTransitions(), 2u);
  EXPECT_FALSE(nextRan.load());
  // One returns: its thread ends, and at the third's next time limit the third is left behind in its place and
  // the next one runs.
  releases[0].set_value();
  EXPECT_TRUE(eventually([&] { return controller->stuckTransitions() == 1; }));
  EXPECT_FALSE(nextRan.load());
  letTheTimeLimitPass();
  EXPECT_TRUE(eventually([&] { return nextRan.load(); }));
  EXPECT_EQ(controller->stuckTransitions(), 2u);
  releases[1].set_value();
  releases[2].set_value();
  EXPECT_TRUE(eventually([&] { return controller->stuckTransitions() == 0; }));
}

}  // namespace
}  // namespace zv::app::host
