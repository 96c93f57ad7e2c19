// The media half of two peer connections joined in memory, on a manual clock: RTP both ways over DTLS-SRTP, NACK
// repair, picture loss indications, reports, transport-wide feedback, and the end of reading at close.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/rtc/test_peers.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const CodecCapability kHevc{"video/HEVC", 90000, 0, "", {}};
const CodecCapability kOpus{"audio/opus", 48000, 2, "", {}};

// A whole packet as the media session builds it: SSRC and payload type left for the binding.
Bytes packet(std::uint16_t seq, std::uint32_t timestamp, bool marker, std::size_t size) {
  rtp::Packet p;
  p.header.marker = marker;
  p.header.sequence_number = seq;
  p.header.timestamp = timestamp;
  p.payload.resize(size);
  for (std::size_t i = 0; i < size; ++i) p.payload[i] = std::uint8_t(seq + i);
  return rtp::serialize(p);
}

// The sequence number of an SRTP packet (its header stays in the clear), or -1 for anything else.
int srtp_sequence(std::span<const std::uint8_t> d) {
  if (d.size() < 12 || d[0] >> 6 != 2 || rtp::is_rtcp(d)) return -1;
  return d[2] << 8 | d[3];
}

struct MediaPair {
  runtime::TestLoop loop;
  std::shared_ptr<PeerConnection> host, client;
  std::shared_ptr<LocalTrack> video = LocalTrack::create(kHevc, "zv-video", "zvremote-stream");
  std::shared_ptr<LocalTrack> audio = LocalTrack::create(kOpus, "zv-audio", "zvremote-stream");
  std::shared_ptr<RtpSender> video_sender, audio_sender;
  std::shared_ptr<testing::TapTransport> host_path, client_path;
  std::vector<std::shared_ptr<RemoteTrack>> tracks;
  std::map<MediaKind, std::vector<rtp::Packet>> received;
  std::map<MediaKind, bool> reading_ended;
  std::vector<RtpSender::RtcpBatch> video_rtcp;
  bool video_rtcp_ended = false;

  MediaPair() {
    Api api(testing::external_transport_settings(), testing::session_media_engine(), testing::session_interceptors(),
            loop.executor(), loop.clock());
    host = *api.create_peer_connection({});
    client = *api.create_peer_connection({});
    video_sender = *host->add_track(video);
    audio_sender = *host->add_track(audio);
    client->on_track([this](std::shared_ptr<RemoteTrack> track) {
      tracks.push_back(track);
      loop.spawn(read_track(track));
    });
    loop.spawn(read_rtcp(video_sender));
  }
  ~MediaPair() {
    host->close();
    client->close();
    loop.run_ready();
  }

  boost::asio::awaitable<void> read_track(std::shared_ptr<RemoteTrack> track) {
    for (;;) {
      auto p = co_await track->read_rtp();
      if (!p) break;
      received[track->kind()].push_back(std::move(*p));
    }
    reading_ended[track->kind()] = true;
  }
  boost::asio::awaitable<void> read_rtcp(std::shared_ptr<RtpSender> sender) {
    for (;;) {
      auto batch = co_await sender->read_rtcp();
      if (!batch) break;
      video_rtcp.push_back(std::move(*batch));
    }
    video_rtcp_ended = true;
  }

  void connect() {
    auto paths = testing::join_in_memory(*host, *client, loop);
    ASSERT_TRUE(paths);
    std::tie(host_path, client_path) = *paths;
    loop.run_ready();
    ASSERT_EQ(host->connection_state(), PeerConnectionState::Connected);
  }

  template <class T>
  std::size_t count_in(const std::vector<RtpSender::RtcpBatch>& batches) const {
    std::size_t n = 0;
    for (const auto& b : batches) {
      for (const auto& p : b) n += std::holds_alternative<T>(p);
    }
    return n;
  }
};

TEST(PeerConnectionMedia, PacketsArriveAsWrittenWithTheNegotiatedSourceAndPayloadType) {
  MediaPair p;
  EXPECT_FALSE(p.video->write_rtp(packet(1, 0, false, 10))) << "not connected yet";
  p.connect();
  ASSERT_EQ(p.tracks.size(), 2u) << "a remote track per section the host sends on";
  EXPECT_EQ(p.tracks[0]->kind(), MediaKind::Video);
  EXPECT_EQ(p.tracks[0]->id(), "zv-video");
  EXPECT_EQ(p.tracks[0]->stream_id(), "zvremote-stream");
  EXPECT_EQ(p.tracks[1]->kind(), MediaKind::Audio);
  EXPECT_EQ(p.tracks[1]->id(), "zv-audio");

  // A frame of three chunks, then an audio packet.
  std::vector<Bytes> frame = {packet(1, 9000, false, 1162), packet(2, 9000, false, 1162), packet(3, 9000, true, 77)};
  for (const auto& chunk : frame) ASSERT_TRUE(p.video->write_rtp(chunk));
  ASSERT_TRUE(p.audio->write_rtp(packet(1, 480, true, 1935)));
  EXPECT_FALSE(p.video->write_rtp(Bytes{0x80, 0, 0})) << "malformed";
  p.loop.run_ready();

  auto& video = p.received[MediaKind::Video];
  ASSERT_EQ(video.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto written = *rtp::parse(frame[i]);
    EXPECT_EQ(video[i].header.sequence_number, written.header.sequence_number);
    EXPECT_EQ(video[i].header.timestamp, 9000u);
    EXPECT_EQ(video[i].header.marker, i == 2);
    EXPECT_EQ(video[i].payload, written.payload);
    EXPECT_EQ(video[i].header.payload_type, 126);
    EXPECT_EQ(video[i].header.ssrc, p.video_sender->ssrc());
  }
  auto& audio = p.received[MediaKind::Audio];
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].header.payload_type, 111);
  EXPECT_TRUE(audio[0].header.marker);
  EXPECT_EQ(audio[0].payload.size(), 1935u);
  EXPECT_EQ(p.tracks[0]->ssrc(), p.video_sender->ssrc());

  p.host->close();
  p.loop.run_ready();
  EXPECT_FALSE(p.video->write_rtp(packet(4, 9000, true, 10))) << "closed";
  EXPECT_TRUE(p.reading_ended[MediaKind::Video]) << "the peer's close ends its readers";
  EXPECT_TRUE(p.reading_ended[MediaKind::Audio]);
  EXPECT_TRUE(p.video_rtcp_ended) << "our close ends the RTCP reader";
}

TEST(PeerConnectionMedia, LostVideoIsResentOnNackAndAPictureLossReachesTheSender) {
  MediaPair p;
  p.connect();
  std::set<int> to_lose = {5, 6};
  p.host_path->drop_when([&](std::span<const std::uint8_t> d) { return to_lose.erase(srtp_sequence(d)) > 0; });
  for (std::uint16_t seq = 1; seq <= 10; ++seq) ASSERT_TRUE(p.video->write_rtp(packet(seq, 3000u * seq, true, 500)));
  p.loop.run_ready();
  auto& video = p.received[MediaKind::Video];
  ASSERT_EQ(video.size(), 8u);

  p.loop.advance(20ms);  // one NACK interval
  p.loop.run_ready();
  ASSERT_EQ(video.size(), 10u) << "both lost packets came back after one NACK";
  EXPECT_EQ(video[8].header.sequence_number, 5);
  EXPECT_EQ(video[9].header.sequence_number, 6);
  EXPECT_EQ(video[8].payload, rtp::parse(packet(5, 15000, true, 500))->payload) << "the very packet";
  EXPECT_EQ(p.host->rtp_counters().retransmitted, 2u);
  EXPECT_EQ(p.client->rtp_counters().nacks_sent, 1u);
  ASSERT_EQ(p.count_in<rtcp::Nack>(p.video_rtcp), 1u) << "the NACK reaches the sender's reader too";

  p.loop.advance(200ms);
  EXPECT_EQ(p.client->rtp_counters().nacks_sent, 1u) << "nothing more is missing";

  ASSERT_TRUE(p.tracks[0]->request_keyframe());
  p.loop.run_ready();
  ASSERT_EQ(p.count_in<rtcp::PictureLossIndication>(p.video_rtcp), 1u);
  auto pli = std::get<rtcp::PictureLossIndication>(p.video_rtcp.back().back());
  EXPECT_EQ(pli.media_ssrc, p.video_sender->ssrc());

  // Lost audio is not asked for: its section has no NACK feedback.
  to_lose = {2};
  ASSERT_TRUE(p.audio->write_rtp(packet(1, 0, true, 100)));
  ASSERT_TRUE(p.audio->write_rtp(packet(2, 480, true, 100)));
  ASSERT_TRUE(p.audio->write_rtp(packet(3, 960, true, 100)));
  p.loop.advance(100ms);
  EXPECT_EQ(p.received[MediaKind::Audio].size(), 2u);
  EXPECT_EQ(p.host->rtp_counters().retransmitted, 2u);
}

TEST(PeerConnectionMedia, TransportWideFeedbackComesBackToEachSenderOnWhatBecameOfItsPackets) {
  std::map<MediaKind, std::vector<TransportFeedback>> heard;  // outlives the readers, which end with the pair
  MediaPair p;
  auto read = [](std::shared_ptr<RtpSender> sender, std::vector<TransportFeedback>& out) -> boost::asio::awaitable<void> {
    for (;;) {
      auto batch = co_await sender->read_feedback();
      if (!batch) co_return;
      out.push_back(std::move(*batch));
    }
  };
  p.loop.spawn(read(p.video_sender, heard[MediaKind::Video]));
  p.loop.spawn(read(p.audio_sender, heard[MediaKind::Audio]));
  p.connect();
  // Video 1 ms apart; between them an audio packet that is lost (audio is not resent).
  p.host_path->drop_when([](std::span<const std::uint8_t> d) { return d.size() > 1 && (d[1] & 0x7F) == 111; });
  for (std::uint16_t seq = 1; seq <= 5; ++seq) {
    ASSERT_TRUE(p.video->write_rtp(packet(seq, 3000u * seq, true, 300)));
    if (seq == 3) {
      ASSERT_TRUE(p.audio->write_rtp(packet(1, 0, true, 100)));
    }
    p.loop.advance(1ms);
  }
  p.loop.advance(100ms);  // one feedback interval
  p.loop.run_ready();
  ASSERT_EQ(heard[MediaKind::Video].size(), 1u);
  const auto& video = heard[MediaKind::Video][0];
  ASSERT_EQ(video.size(), 5u);
  for (std::size_t i = 0; i < video.size(); ++i) {
    ASSERT_TRUE(video[i].arrival_us) << i;
    if (i == 0) continue;
    // The memory path adds no delay: arrivals as far apart as the sends, within the feedback's 250 us ticks.
    EXPECT_NEAR(double(*video[i].arrival_us - *video[0].arrival_us), double(video[i].send_us - video[0].send_us),
                250.0);
  }
  EXPECT_EQ(video[3].sequence, 4) << "the audio packet took number 3";
  ASSERT_EQ(heard[MediaKind::Audio].size(), 1u);
  ASSERT_EQ(heard[MediaKind::Audio][0].size(), 1u);
  EXPECT_EQ(heard[MediaKind::Audio][0][0].sequence, 3);
  EXPECT_FALSE(heard[MediaKind::Audio][0][0].arrival_us);
  EXPECT_EQ(p.host->rtp_counters().transport_cc_received, 1u);
}

TEST(PeerConnectionMedia, ReportsGoBothWaysOnTheClock) {
  MediaPair p;
  p.connect();
  for (std::uint16_t seq = 1; seq <= 20; ++seq) ASSERT_TRUE(p.video->write_rtp(packet(seq, 3000u * seq, true, 200)));
  p.loop.run_ready();
  EXPECT_EQ(p.client->rtp_counters().rtcp_received, 0u);
  p.loop.advance(3s);
  EXPECT_GE(p.client->rtp_counters().rtcp_received, 1u) << "the host's sender reports";
  ASSERT_GE(p.count_in<rtcp::ReceiverReport>(p.video_rtcp), 1u);
  for (const auto& batch : p.video_rtcp) {
    for (const auto& packet : batch) {
      const auto* rr = std::get_if<rtcp::ReceiverReport>(&packet);
      if (!rr) continue;
      ASSERT_EQ(rr->reports.size(), 1u);
      EXPECT_EQ(rr->reports[0].ssrc, p.video_sender->ssrc());
      EXPECT_EQ(rr->reports[0].highest_sequence, 20u);
      EXPECT_EQ(rr->reports[0].cumulative_lost, 0);
    }
  }
}

}  // namespace
}  // namespace zv::rtc
