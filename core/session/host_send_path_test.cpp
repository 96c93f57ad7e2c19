// The host's media queues and their reactions on a manual clock, and the pure rules of the writers.
#include "core/session/host_send_path.hpp"

#include <gtest/gtest.h>

#include "core/messages/media_headers.hpp"
#include "core/rtc/rtp.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/session/test_support.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;
using Bitrate = test::RecordingEvents::Bitrate;

TEST(VideoPacing, FollowsTheRouteTable) {
  struct Case {
    RouteClass route;
    std::size_t chunks;
    std::uint32_t kbps;
    std::optional<Pacing> pacing;
  };
  for (const Case& c : {Case{RouteClass::Lan, 500, 1000, std::nullopt},
                        Case{RouteClass::Direct, 10, 5000, std::nullopt},
                        Case{RouteClass::Direct, 11, 5000, Pacing{1ms, 5}},
                        Case{RouteClass::Direct, 11, 5001, Pacing{1ms, 8}},
                        Case{RouteClass::Relay, 12, 1000, std::nullopt},
                        Case{RouteClass::Relay, 13, 1000, Pacing{2ms, 8}}}) {
    EXPECT_EQ(video_pacing(c.route, c.chunks, c.kbps), c.pacing)
        << static_cast<int>(c.route) << " " << c.chunks << " " << c.kbps;
  }
}

TEST(MediaTimestamps, UseNinetyAndFortyEightKilohertzClocks) {
  EXPECT_EQ(video_rtp_timestamp(1'000'000), 90000u);
  EXPECT_EQ(audio_rtp_timestamp(1'000'000), 48000u);
  // Truncated to 32 bits rather than saturated.
  EXPECT_EQ(video_rtp_timestamp(std::uint64_t{1} << 40), static_cast<std::uint32_t>((std::uint64_t{1} << 40) * 90 / 1000));
}

TEST(SplitAudio, CutsWholeSampleFramesThatFitOnePacketWithTheirOwnTimes) {
  // 10 ms of 48 kHz stereo: 1920 bytes, more than one datagram-sized packet holds.
  QueuedAudioPacket packet{std::vector<std::uint8_t>(1920, 7), 5'000'000, 48000, 2};
  const auto pieces = split_audio(packet);
  ASSERT_EQ(pieces.size(), 2u);
  std::size_t total = 0;
  for (const auto& piece : pieces) {
    EXPECT_EQ(piece.pcm.size() % 4, 0u);
    EXPECT_LE(rtc::rtp::kFixedHeaderSize + messages::AudioPacketHeader::kSize + piece.pcm.size(), kMaxAudioRtpPacket);
    total += piece.pcm.size();
  }
  EXPECT_EQ(total, 1920u);
  EXPECT_EQ(pieces[0].pts_us, 5'000'000u);
  EXPECT_EQ(pieces[1].pts_us, 5'000'000u + (pieces[0].pcm.size() / 4) * 1'000'000 / 48000);
  EXPECT_EQ(pieces[1].pcm.data(), packet.pcm.data() + pieces[0].pcm.size());

  // An empty buffer still makes one (empty) packet; a small one stays whole; no sample rate keeps the time.
  EXPECT_EQ(split_audio({{}, 1, 48000, 2}).size(), 1u);
  EXPECT_EQ(split_audio({std::vector<std::uint8_t>(960), 1, 48000, 2}).size(), 1u);
  const auto no_rate = split_audio({std::vector<std::uint8_t>(4000), 9, 0, 0});
  ASSERT_GT(no_rate.size(), 1u);
  EXPECT_EQ(no_rate.back().pts_us, 9u);
}

class HostSendPathTest : public ::testing::Test {
 protected:
  HostSendPathTest() {
    connected_->store(true);
    path_.configure_route(RouteClass::Direct, false, {6000, 1500, 20000});
  }

  VideoFrame frame(bool keyframe = false) { return {{1, 2, 3}, 0, 1920, 1080, keyframe, false, 1}; }
  std::size_t keyframe_requests() const {
    std::size_t n = 0;
    for (const auto& input : events_->reliable_inputs()) {
      n += std::holds_alternative<messages::ReliableInputPacket::RequestKeyframe>(input.value) ? 1 : 0;
    }
    return n;
  }

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
  HostSendPath path_{events_, clock_, 8000, ended_, connected_};
};

TEST_F(HostSendPathTest, MediaIsTakenOnlyWhileConnectedAndInFront) {
  path_.enqueue_video_frame({{}, 0, 1, 1, true, false, 1});
  EXPECT_EQ(path_.queued_frames(), 0u) << "an empty frame";
  connected_->store(false);
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(path_.queued_frames(), 0u) << "before the first connect";
  connected_->store(true);
  path_.enqueue_video_frame(frame());
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(path_.queued_frames(), 2u);
  path_.set_backgrounded(true);
  EXPECT_EQ(path_.queued_frames(), 0u) << "going to the background drops what waits";
  path_.enqueue_video_frame(frame(true));
  EXPECT_EQ(path_.queued_frames(), 0u);
  path_.set_backgrounded(false);
  ended_->store(true);
  path_.enqueue_video_frame(frame(true));
  EXPECT_EQ(path_.queued_frames(), 0u) << "after the end";
}

TEST_F(HostSendPathTest, AFullQueueDropsAndReactsAtMostEveryOneAndAHalfSeconds) {
  for (int i = 0; i < 16; ++i) path_.enqueue_video_frame(frame());
  EXPECT_EQ(path_.queued_frames(), 16u);
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(path_.queued_frames(), 16u);
  EXPECT_EQ(events_->bitrates(), (std::vector<Bitrate>{{4500, false}}));
  EXPECT_EQ(keyframe_requests(), 1u);
  EXPECT_EQ(path_.target_kbps(), 4500u);

  clock_->advance(1000ms);
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(events_->bitrates().size(), 1u);
  EXPECT_EQ(keyframe_requests(), 1u);

  clock_->advance(500ms);
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(events_->bitrates(), (std::vector<Bitrate>{{4500, false}, {3375, false}}));
  EXPECT_EQ(keyframe_requests(), 2u);

  // A keyframe empties the queue and is all that is left.
  path_.enqueue_video_frame(frame(true));
  EXPECT_EQ(path_.queued_frames(), 1u);
}

TEST_F(HostSendPathTest, TheOverflowDecreaseStopsAtTheFloorButStillAsksForAKeyframe) {
  path_.configure_route(RouteClass::Relay, true, {1800, 1500, 4000});
  for (int i = 0; i < 8; ++i) path_.enqueue_video_frame(frame());
  EXPECT_EQ(path_.queued_frames(), 8u) << "a relayed route holds 8";
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(events_->bitrates(), (std::vector<Bitrate>{{1500, true}}));
  clock_->advance(1500ms);
  path_.enqueue_video_frame(frame());
  EXPECT_EQ(events_->bitrates().size(), 1u) << "at the floor nothing changes";
  EXPECT_EQ(keyframe_requests(), 2u);
}

TEST_F(HostSendPathTest, KeyframeRequestsAndTheUserCeilingGoThroughTheController) {
  path_.on_keyframe_request();
  EXPECT_EQ(keyframe_requests(), 1u);
  path_.set_user_ceiling(3000);
  EXPECT_EQ(path_.target_kbps(), 3000u);
  EXPECT_EQ(events_->bitrates().back(), (Bitrate{3000, false}));
}

TEST(VideoShare, IsTheBudgetLessTheSoundButNeverBelowTheFloor) {
  struct Case {
    std::uint32_t total, audio, floor, video;
  };
  for (const Case& c : {Case{8000, 0, 1500, 8000}, Case{8000, 1580, 1500, 6420}, Case{1800, 1580, 600, 600},
                        Case{1400, 2000, 600, 600},
                        // Before a route is configured the floor may lie above the budget: the budget is all.
                        Case{1000, 0, 1500, 1000}, Case{1000, 400, 1500, 1000}}) {
    EXPECT_EQ(video_share(c.total, c.audio, c.floor), c.video) << c.total << " " << c.audio << " " << c.floor;
  }
}

TEST(AudioRateMeter, MeasuresEachSecondAndSpeaksOnlyWhenTheRateMoved) {
  AudioRateMeter meter;
  // 200 bytes every 10 ms is 160 kbit/s.
  std::optional<std::uint32_t> reported;
  std::uint64_t t = 10'000;
  for (int i = 0; i <= 100; ++i, t += 10) {
    if (auto kbps = meter.on_sent(200, t)) reported = kbps;
  }
  ASSERT_TRUE(reported);
  EXPECT_NEAR(*reported, 160, 2);
  // A few percent more is the same sound.
  reported.reset();
  for (int i = 0; i < 100; ++i, t += 10) {
    if (auto kbps = meter.on_sent(210, t)) reported = kbps;
  }
  EXPECT_FALSE(reported);
  // Twice as much is not.
  for (int i = 0; i < 101; ++i, t += 10) {
    if (auto kbps = meter.on_sent(400, t)) reported = kbps;
  }
  ASSERT_TRUE(reported);
  EXPECT_NEAR(*reported, 320, 4);
  EXPECT_EQ(meter.on_idle(), std::optional<std::uint32_t>(0));
  EXPECT_EQ(meter.on_idle(), std::nullopt) << "silence is reported once";
  EXPECT_EQ(meter.on_sent(400, t + 5000), std::nullopt) << "the first packet after silence opens a window";
}

TEST_F(HostSendPathTest, TheSoundTakesItsShareOfTheBudgetAndTheEncoderGetsTheRest) {
  path_.count_audio(1580);
  EXPECT_EQ(events_->bitrates(), (std::vector<Bitrate>{{4420, false}}));
  EXPECT_EQ(path_.target_kbps(), 4420u);
  // A decrease of the budget (6000 to 4500) reaches the encoder less the sound.
  for (int i = 0; i < 17; ++i) path_.enqueue_video_frame(frame());
  EXPECT_EQ(events_->bitrates().back(), (Bitrate{2920, false}));
  // The user's ceiling caps the whole budget.
  path_.set_user_ceiling(3000);
  EXPECT_EQ(events_->bitrates().back(), (Bitrate{1500, false})) << "3000 less the sound is below the floor";
  path_.count_audio(0);
  EXPECT_EQ(events_->bitrates().back(), (Bitrate{3000, false}));
  const auto reported = events_->bitrates().size();
  path_.count_audio(0);
  EXPECT_EQ(events_->bitrates().size(), reported) << "an unchanged rate is not reported again";
}

TEST_F(HostSendPathTest, ReceiverReportsWeighTheSoundSentBesideTheVideo) {
  // A relayed route at its start rate of 1800 with 1000 of sound: the client receives about 800 of video. Counted
  // alone that is under the 45 % (810) an increase needs; with the sound the route carried its whole budget.
  path_.configure_route(RouteClass::Relay, true, {1800, 600, 4000});
  path_.count_audio(1000);
  for (int i = 0; i < 3; ++i) {
    clock_->advance(1000ms);
    path_.on_receiver_report(40'000, 0, 800);
  }
  EXPECT_EQ(events_->bitrates(), (std::vector<Bitrate>{{800, true}, {1016, true}}));
}

// Transport-wide feedback every 100 ms on a direct route at its start rate of 6000: what the controller makes of a
// steady path, of a queue building up, and of heavy loss (also before any ping gave a round trip).
TEST(HostSendPathFeedback, RisingDelayAndHeavyLossLowerTheRateASteadyPathDoesNot) {
  struct Case {
    const char* what;
    bool ping_first;
    std::int64_t queue_step_us;  // added to the one-way delay with each batch
    int lost_per_batch;          // of 20
    bool lowered;
  };
  const Case cases[] = {
      {"steady", true, 0, 0, false},
      {"a queue building up", true, 15'000, 0, true},
      {"heavy loss", true, 0, 4, true},
      {"heavy loss before any ping", false, 0, 4, true},
      {"light loss", true, 0, 1, false},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<runtime::ManualClock>();
    auto events = std::make_shared<test::RecordingEvents>();
    auto connected = std::make_shared<std::atomic<bool>>(true);
    HostSendPath path{events, clock, 8000, std::make_shared<std::atomic<bool>>(false), connected};
    path.configure_route(RouteClass::Direct, false, {6000, 1500, 20000});
    if (c.ping_first) path.on_receiver_report(20'000, 0, 6000);
    const std::size_t before = events->bitrates().size();
    for (int b = 0; b < 10; ++b) {
      clock->advance(100ms);
      rtc::TransportFeedback batch;
      for (int i = 0; i < 20; ++i) {
        const std::int64_t sent = 100'000 * b + 5000 * i;
        std::optional<std::int64_t> arrival;
        if (i >= c.lost_per_batch) arrival = sent + 7'000'000 + c.queue_step_us * b;
        batch.push_back({0, std::uint16_t(20 * b + i), sent, 1200, arrival});
      }
      path.on_transport_feedback(batch);
    }
    const auto& rates = events->bitrates();
    EXPECT_EQ(rates.size() > before, c.lowered) << c.what;
    if (c.lowered && rates.size() > before) {
      EXPECT_LT(rates[before].kbps, 6000u) << c.what;
    }
  }
}

// The audio writer measures what it sends and gives the share back once the sound stops.
TEST(AudioWriter, CountsTheSoundItSendsAndReleasesItAfterSilence) {
  runtime::TestLoop loop;
  auto events = std::make_shared<test::RecordingEvents>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto connected = std::make_shared<std::atomic<bool>>(true);
  auto path = std::make_shared<HostSendPath>(events, loop.clock(), 8000, ended, connected);
  path->configure_route(RouteClass::Direct, false, {8000, 1500, 20000});
  // Not added to a connection: its writes fail, but what the writer sends is still what the sound asks of the
  // route.
  auto track = rtc::LocalTrack::create({"audio/opus", 48000, 2, {}, {}}, "zv-audio", "s");
  loop.spawn(HostSendPath::run_audio_writer(path, track), "audio writer");
  // 10 ms of 48 kHz stereo every 10 ms for 1.5 s: 1536 kbit/s of samples plus the headers of two packets each.
  for (int i = 0; i < 150; ++i) {
    path->enqueue_audio_packet({std::vector<std::uint8_t>(1920, 1), 10'000u * i, 48000, 2});
    loop.run_ready();
    loop.advance(10ms);
  }
  const std::uint32_t audio = path->audio_kbps();
  EXPECT_GT(audio, 1536u);
  EXPECT_LT(audio, 1620u);
  ASSERT_EQ(events->bitrates().size(), 1u);
  EXPECT_EQ(events->bitrates()[0], (Bitrate{8000 - audio, false}));
  loop.advance(2500ms);
  EXPECT_EQ(path->audio_kbps(), 0u);
  EXPECT_EQ(events->bitrates().back(), (Bitrate{8000, false}));
  ended->store(true);
}

}  // namespace
}  // namespace zv::rtc_session
