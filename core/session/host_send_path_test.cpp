// The host's media queues and their reactions on a manual clock, and the pure rules of the writers.
#include "core/session/host_send_path.hpp"

#include <gtest/gtest.h>

#include "core/messages/media_headers.hpp"
#include "core/rtc/rtp.hpp"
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

}  // namespace
}  // namespace zv::rtc_session
