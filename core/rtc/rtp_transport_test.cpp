// What a receiving transport does with hostile SRTP and SRTCP (every bad packet is dropped and counted by its
// reason, and the stream goes on), the transport-wide feedback it sends on what arrived, and, sending, the
// transport-wide numbers it stamps and the feedback it hands each sender.
#include "core/rtc/rtp_transport.hpp"

#include <gtest/gtest.h>

#include "core/rtc/test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::rtc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPeerSsrc = 0xCAFE;
constexpr std::uint8_t kTransportCcId = 3;
constexpr auto lost = std::nullopt;

Bytes key(std::uint8_t seed) {
  Bytes k(28);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::uint8_t(seed * 3 + i);
  return k;
}

class RtpTransportInput : public ::testing::Test {
 protected:
  void SetUp() override {
    NegotiatedMedia video;
    video.mid = "0";
    video.kind = MediaKind::Video;
    video.receive = true;
    video.receive_codecs = {{{"video/HEVC", 90000, 0, "", {{"nack", ""}}}, 126}};
    video.transport_cc_id = kTransportCcId;
    auto tracks = transport_->configure({video});
    ASSERT_EQ(tracks.size(), 1u);
    track_ = tracks[0];
    ASSERT_TRUE(transport_->start({SrtpProfile::AeadAes128Gcm, key(1), key(2)}));
    loop_.spawn([](std::shared_ptr<RemoteTrack> track, std::vector<rtp::Packet>& out) -> boost::asio::awaitable<void> {
      for (;;) {
        auto p = co_await track->read_rtp();
        if (!p) co_return;
        out.push_back(std::move(*p));
      }
    }(track_, received_));
  }
  void TearDown() override {
    transport_->close();
    loop_.run_ready();
  }

  Bytes protect(Bytes plain, bool rtcp, SrtpSession& with) {
    std::size_t n = plain.size();
    plain.resize(n + kSrtpMaxTrailer);
    auto length = rtcp ? with.protect_rtcp(plain, n) : with.protect_rtp(plain, n);
    EXPECT_TRUE(length);
    plain.resize(length.value_or(0));
    return plain;
  }
  Bytes rtp_packet(std::uint16_t seq, std::uint32_t ssrc = kPeerSsrc, std::uint8_t pt = 126,
                   std::optional<rtp::Extension> extension = std::nullopt) {
    rtp::Packet p;
    p.header = {false, pt, seq, 90u * seq, ssrc, {}, std::move(extension)};
    p.payload = Bytes(100, std::uint8_t(seq));
    return rtp::serialize(p);
  }

  runtime::TestLoop loop_;
  std::shared_ptr<RtpTransport> transport_ =
      std::make_shared<RtpTransport>(testing::session_interceptors(), loop_.clock(), "test");
  std::shared_ptr<RemoteTrack> track_;
  std::vector<rtp::Packet> received_;
  // The peer protects with our remote key; a stranger with another.
  std::unique_ptr<SrtpSession> peer_ = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key(2),
                                                            SrtpSession::Direction::Outbound);
  std::unique_ptr<SrtpSession> stranger_ = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key(9),
                                                                SrtpSession::Direction::Outbound);
};

TEST_F(RtpTransportInput, HostilePacketsAreDroppedByReasonAndTheStreamGoesOn) {
  Bytes first = protect(rtp_packet(1), false, *peer_);
  transport_->receive(first);
  Bytes tampered = protect(rtp_packet(2), false, *peer_);
  tampered[30] ^= 0x40;
  Bytes bad_length = rtcp::serialize(std::vector<rtcp::Packet>{rtcp::ReceiverReport{kPeerSsrc, {}}});
  bad_length[3] = 9;  // longer than the datagram
  Bytes bad_padding = rtp_packet(4);
  bad_padding[0] |= 0x20;
  bad_padding.back() = 0;
  struct Case {
    const char* name;
    Bytes datagram;
    std::uint64_t RtpCounters::*counter;
  } cases[] = {
      {"replayed", first, &RtpCounters::dropped_replay},
      {"changed on the way", tampered, &RtpCounters::dropped_authentication},
      {"protected with another key", protect(rtp_packet(3), false, *stranger_), &RtpCounters::dropped_authentication},
      {"SRTCP with another key", protect(bad_length, true, *stranger_), &RtpCounters::dropped_authentication},
      {"RTCP whose length runs past the datagram", protect(bad_length, true, *peer_),
       &RtpCounters::dropped_malformed},
      {"RTP with bad padding", protect(bad_padding, false, *peer_), &RtpCounters::dropped_malformed},
      {"a source nobody announced", protect(rtp_packet(5, 0xBAD), false, *peer_),
       &RtpCounters::dropped_unknown_source},
      {"a payload type not negotiated", protect(rtp_packet(6, 0xBAD2, 100), false, *peer_),
       &RtpCounters::dropped_unknown_source},
      {"too short for SRTP", Bytes{0x80, 126, 0, 1}, &RtpCounters::dropped_malformed},
  };
  for (const auto& c : cases) {
    auto before = transport_->counters();
    transport_->receive(c.datagram);
    auto after = transport_->counters();
    EXPECT_EQ(after.*c.counter, before.*c.counter + 1) << c.name;
    EXPECT_EQ(after.rtp_received, before.rtp_received) << c.name;
  }
  transport_->receive(protect(rtp_packet(7), false, *peer_));
  loop_.run_ready();
  ASSERT_EQ(received_.size(), 2u) << "the stream goes on after every bad packet";
  EXPECT_EQ(received_[0].header.sequence_number, 1);
  EXPECT_EQ(received_[1].header.sequence_number, 7);
  EXPECT_EQ(track_->ssrc(), kPeerSsrc) << "the first packet's source is the track's";
}

TEST_F(RtpTransportInput, PacketsWithTheTransportWideNumberAreReportedEveryInterval) {
  auto [ours, theirs] = make_memory_datagram_pair();
  transport_->set_path(ours);
  std::vector<Bytes> sent;
  theirs->set_receiver([&](std::span<const std::uint8_t> d) { sent.emplace_back(d.begin(), d.end()); },
                       loop_.executor());
  ASSERT_EQ(transport_->transport_cc_interval(), std::chrono::milliseconds(100));
  loop_.spawn(RtpTransport::run_transport_cc(transport_, std::chrono::milliseconds(100)));
  // Transport-wide numbers 500, 502 and 503 (501 lost) on RTP packets 1-3, 2 ms apart.
  for (std::uint16_t i = 0; i < 3; ++i) {
    const std::uint16_t number = i == 0 ? 500 : 501 + i;
    const rtp::Extension extension{0xBEDE, {std::uint8_t(kTransportCcId << 4 | 1), std::uint8_t(number >> 8),
                                            std::uint8_t(number), 0}};
    transport_->receive(protect(rtp_packet(std::uint16_t(i + 1), kPeerSsrc, 126, extension), false, *peer_));
    loop_.advance(std::chrono::milliseconds(2));
  }
  loop_.advance(std::chrono::milliseconds(100));
  loop_.run_ready();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(transport_->counters().transport_cc_sent, 1u);
  auto ours_in = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key(1), SrtpSession::Direction::Inbound);
  auto length = ours_in->unprotect_rtcp(sent[0]);
  ASSERT_TRUE(length);
  auto packets = rtcp::parse(std::span(sent[0]).first(*length));
  ASSERT_TRUE(packets) << packets.error().message;
  ASSERT_EQ(packets->size(), 1u);
  const auto& cc = std::get<rtcp::TransportCc>(packets->front());
  EXPECT_EQ(cc.media_ssrc, kPeerSsrc);
  EXPECT_EQ(cc.base_sequence, 500);
  ASSERT_EQ(cc.deltas.size(), 4u);
  EXPECT_FALSE(cc.deltas[1]);
  EXPECT_EQ(cc.deltas[2], 8);  // 2 ms in 250 us ticks
  EXPECT_EQ(cc.deltas[3], 8);
  // Nothing new arrived: no feedback in the next interval.
  loop_.advance(std::chrono::milliseconds(100));
  loop_.run_ready();
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RtpTransportInput, SentPacketsShareOneTransportWideCountAndFeedbackReachesTheirSenders) {
  auto sending = std::make_shared<RtpTransport>(testing::session_interceptors(), loop_.clock(), "test");
  const CodecCapability hevc{"video/HEVC", 90000, 0, "", {}};
  const CodecCapability opus{"audio/opus", 48000, 2, "", {}};
  auto video = sending->add_sender(LocalTrack::create(hevc, "v", "s"), 0x1111);
  auto audio = sending->add_sender(LocalTrack::create(opus, "a", "s"), 0x2222);
  NegotiatedMedia v, a;
  v.kind = MediaKind::Video;
  v.local_track = 0;
  v.send_codec = CodecParameters{hevc, 126};
  v.transport_cc_id = kTransportCcId;
  a.kind = MediaKind::Audio;
  a.local_track = 1;
  a.send_codec = CodecParameters{opus, 111};
  a.transport_cc_id = kTransportCcId;
  sending->configure({v, a});
  ASSERT_TRUE(sending->start({SrtpProfile::AeadAes128Gcm, key(1), key(2)}));
  auto [ours, theirs] = make_memory_datagram_pair();
  sending->set_path(ours);
  std::vector<Bytes> sent;
  theirs->set_receiver([&](std::span<const std::uint8_t> d) { sent.emplace_back(d.begin(), d.end()); },
                       loop_.executor());
  // Video, audio, video: numbers 0, 1, 2 whichever stream sends.
  for (std::uint16_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(sending->send_rtp(i == 1 ? 1 : 0, rtp_packet(std::uint16_t(100 + i))));
    loop_.advance(std::chrono::milliseconds(1));
  }
  loop_.run_ready();
  ASSERT_EQ(sent.size(), 3u);
  auto peer_in = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key(1), SrtpSession::Direction::Inbound);
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto length = peer_in->unprotect_rtp(sent[i]);
    ASSERT_TRUE(length);
    const auto packet = rtp::parse(std::span(sent[i]).first(*length));
    ASSERT_TRUE(packet && packet->header.extension);
    EXPECT_EQ(packet->header.sequence_number, 100 + i);
    EXPECT_EQ(transport_sequence_of(packet->header.extension->data, kTransportCcId), i);
  }

  // The peer reports 0 and 2 received, 1 lost: each sender hears of its own packets.
  std::vector<TransportFeedback> video_heard, audio_heard;
  auto read = [](std::shared_ptr<RtpSender> sender, std::vector<TransportFeedback>& out) -> boost::asio::awaitable<void> {
    for (;;) {
      auto batch = co_await sender->read_feedback();
      if (!batch) co_return;
      out.push_back(std::move(*batch));
    }
  };
  loop_.spawn(read(video, video_heard));
  loop_.spawn(read(audio, audio_heard));
  const std::vector<rtcp::Packet> feedback = {rtcp::TransportCc{kPeerSsrc, 0x1111, 0, 0, 0, {4, lost, 8}}};
  sending->receive(protect(rtcp::serialize(feedback), true, *peer_));
  loop_.run_ready();
  ASSERT_EQ(video_heard.size(), 1u);
  ASSERT_EQ(video_heard[0].size(), 2u);
  EXPECT_EQ(video_heard[0][0].sequence, 0);
  EXPECT_EQ(video_heard[0][0].arrival_us, 1000);
  EXPECT_EQ(video_heard[0][1].sequence, 2);
  EXPECT_EQ(video_heard[0][1].arrival_us, 3000);
  EXPECT_EQ(video_heard[0][1].send_us - video_heard[0][0].send_us, 2000);
  ASSERT_EQ(audio_heard.size(), 1u);
  ASSERT_EQ(audio_heard[0].size(), 1u);
  EXPECT_EQ(audio_heard[0][0].sequence, 1);
  EXPECT_FALSE(audio_heard[0][0].arrival_us);
  EXPECT_EQ(sending->counters().transport_cc_received, 1u);
  sending->close();
  loop_.run_ready();
}

}  // namespace
}  // namespace zv::rtc
