// Two of our peer connections, each with its ICE agent in a network namespace of its own, joined by a
// veth pair that the test creates: the agents find the path, DTLS and SCTP run over it.
#include <gtest/gtest.h>

#include <set>

#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/test_support.hpp"

namespace zv::rtc {
namespace {

using testing::NetnsPeer;

class PeerConnectionNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto failure = namespaces_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    for (int i = 0; i < 2; ++i) {
      failure = peer_[i].enter(namespaces_.name(i));
      ASSERT_TRUE(failure.empty()) << failure;
      peer_[i].make();
    }
  }

  void TearDown() override {
    for (auto& peer : peer_) peer.stop();
  }

  // Offer from a, answer from b, then the candidates both ways.
  void connect(const std::function<void(std::string&)>& alter_answer = {}) {
    auto st = testing::negotiate(*a().pc, *b().pc, alter_answer);
    ASSERT_TRUE(st) << st.error().message;
    for (int i = 0; i < 2; ++i) {
      auto candidates = peer_[i].gathered_candidates();
      ASSERT_FALSE(candidates.empty()) << "no local candidate gathered in the namespace";
      for (const auto& c : candidates) ASSERT_TRUE(peer_[1 - i].pc->add_ice_candidate(c)) << c.candidate;
    }
  }

  NetnsPeer& a() { return peer_[0]; }
  NetnsPeer& b() { return peer_[1]; }

  testing::NamespacePair namespaces_{11};
  std::array<NetnsPeer, 2> peer_;
};

TEST_F(PeerConnectionNetns, SessionChannelsOpenOverTheSelectedPairAndCarryMessages) {
  std::map<std::string, std::shared_ptr<DataChannel>> host;
  host["zv-ctrl"] = *a().pc->create_data_channel("zv-ctrl");
  host["zv-fast"] = *a().pc->create_data_channel(
      "zv-fast", {.ordered = false, .max_retransmits = 0, .max_packet_life_time_ms = {}, .protocol = {}});
  host["zv-rpc"] = *a().pc->create_data_channel("zv-rpc");
  for (auto& [label, ch] : host) a().watch(ch);
  connect();
  ASSERT_TRUE(a().wait([&] { return a().opened.size() == 3; }));
  ASSERT_TRUE(b().wait([&] { return b().opened.size() == 3; }));
  EXPECT_EQ(a().pc->connection_state(), PeerConnectionState::Connected);
  EXPECT_EQ(b().pc->connection_state(), PeerConnectionState::Connected);

  for (int i = 0; i < 2; ++i) {
    auto pair = peer_[i].pc->selected_candidate_pair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->local->address(), namespaces_.address(i));
    EXPECT_EQ(pair->remote->address(), namespaces_.address(1 - i));
    std::lock_guard lock(peer_[i].m);
    EXPECT_FALSE(peer_[i].pairs.empty()) << "the selection was announced";
  }

  std::string big(200 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  ASSERT_TRUE(host["zv-ctrl"]->send_text("hello"));
  ASSERT_TRUE(host["zv-fast"]->send_text("fast"));
  ASSERT_TRUE(host["zv-rpc"]->send_text(big));
  ASSERT_TRUE(b().wait([&] {
    return b().messages["zv-ctrl"].size() == 1 && b().messages["zv-fast"].size() == 1 &&
           b().messages["zv-rpc"].size() == 1;
  }));
  std::shared_ptr<DataChannel> back;
  {
    std::lock_guard lock(b().m);
    EXPECT_EQ(b().messages["zv-ctrl"][0], "hello");
    EXPECT_EQ(b().messages["zv-rpc"][0], big);
    EXPECT_FALSE(b().channels.at("zv-fast")->ordered());
    back = b().channels.at("zv-rpc");
  }
  ASSERT_TRUE(back->send_text("answer"));
  ASSERT_TRUE(a().wait([&] { return a().messages["zv-rpc"].size() == 1; }));
}

TEST_F(PeerConnectionNetns, WrongFingerprintFailsTheConnection) {
  auto ch = *a().pc->create_data_channel("zv-ctrl");
  connect([](std::string& answer) {
    auto at = answer.find("a=fingerprint:sha-256 ");
    ASSERT_NE(at, std::string::npos);
    at += 22;
    answer[at] = answer[at] == 'A' ? 'B' : 'A';
  });
  ASSERT_TRUE(a().wait([&] { return a().pc->connection_state() == PeerConnectionState::Failed; }));
  EXPECT_EQ(a().pc->failure_reason(), "DTLS: remote certificate does not match the fingerprint");
  EXPECT_EQ(ch->ready_state(), DataChannelState::Closed);
}

// Over a real path the goodbye must leave before the agent closes its sockets: the peer sees a clean close at once,
// not a path that falls silent (disconnected, then failed, once its consent checks run out).
TEST_F(PeerConnectionNetns, CloseReachesThePeerAsACleanClose) {
  auto ch = *a().pc->create_data_channel("zv-ctrl");
  connect();
  ASSERT_TRUE(b().wait([&] { return b().opened.size() == 1; }));
  a().pc->close();
  ASSERT_TRUE(b().wait([&] {
    auto s = b().pc->connection_state();
    return s == PeerConnectionState::Closed || s == PeerConnectionState::Failed;
  }));
  EXPECT_EQ(b().pc->connection_state(), PeerConnectionState::Closed) << b().pc->failure_reason();
  EXPECT_EQ(b().pc->failure_reason(), kClosedByPeer);
  std::lock_guard lock(b().m);
  EXPECT_NE(std::find(b().states.begin(), b().states.end(), PeerConnectionState::Closed), b().states.end());
  EXPECT_EQ(std::find(b().states.begin(), b().states.end(), PeerConnectionState::Disconnected), b().states.end());
}

// The host's video and audio over DTLS-SRTP between the namespaces, with two video packets lost on their first way
// out: every packet arrives as written, the lost ones resent on NACK, and a picture loss indication from the client
// reaches the host's video sender.
TEST_F(PeerConnectionNetns, MediaArrivesAsWrittenLostVideoIsRepairedAndPictureLossArrives) {
  // The connections outlive this body (the fixture closes them), so the hook owns what it uses.
  struct Loss {
    std::mutex mutex;
    std::set<std::uint16_t> sequences = {5, 6};
  };
  auto settings = NetnsPeer::udp4_settings();
  settings.drop_outgoing = [loss = std::make_shared<Loss>()](std::span<const std::uint8_t> d) {
    bool video_rtp = d.size() >= 12 && d[0] >> 6 == 2 && (d[1] & 0x7f) == 126;
    std::lock_guard lock(loss->mutex);
    return video_rtp && loss->sequences.erase(std::uint16_t(d[2] << 8 | d[3])) > 0;
  };
  a().pc->close();
  a().make(settings, testing::session_media_engine(), testing::session_interceptors());
  b().pc->close();
  b().make(NetnsPeer::udp4_settings(), testing::session_media_engine(), testing::session_interceptors());
  auto video = LocalTrack::create({"video/HEVC", 90000, 0, "", {}}, "zv-video", "zvremote-stream");
  auto audio = LocalTrack::create({"audio/opus", 48000, 2, "", {}}, "zv-audio", "zvremote-stream");
  auto video_sender = *a().pc->add_track(video);
  ASSERT_TRUE(a().pc->add_track(audio));
  a().read_rtcp(video_sender);
  auto ctrl = *a().pc->create_data_channel("zv-ctrl");
  a().watch(ctrl);
  connect();
  ASSERT_TRUE(a().wait([&] { return a().opened.size() == 1; }));
  ASSERT_TRUE(b().wait([&] { return b().tracks.size() == 2; }));

  std::map<std::uint16_t, rtp::Packet> written;
  for (std::uint16_t seq = 1; seq <= 30; ++seq) {
    rtp::Packet p;
    p.header.marker = seq % 10 == 0;
    p.header.sequence_number = seq;
    p.header.timestamp = 3000u * ((seq - 1) / 10);
    p.payload.assign(1162, std::uint8_t(seq * 3));
    ASSERT_TRUE(video->write_rtp(rtp::serialize(p)));
    written[seq] = p;
  }
  for (std::uint16_t seq = 1; seq <= 5; ++seq) {
    rtp::Packet p;
    p.header.marker = true;
    p.header.sequence_number = seq;
    p.header.timestamp = 480u * seq;
    p.payload.assign(1935, std::uint8_t(seq));
    ASSERT_TRUE(audio->write_rtp(rtp::serialize(p)));
  }
  ASSERT_TRUE(b().wait([&] { return b().rtp[MediaKind::Video].size() == 30 && b().rtp[MediaKind::Audio].size() == 5; }))
      << "video " << b().rtp[MediaKind::Video].size() << ", audio " << b().rtp[MediaKind::Audio].size();
  {
    std::lock_guard lock(b().m);
    for (const auto& got : b().rtp[MediaKind::Video]) {
      const auto& sent = written.at(got.header.sequence_number);
      EXPECT_EQ(got.header.marker, sent.header.marker) << got.header.sequence_number;
      EXPECT_EQ(got.header.timestamp, sent.header.timestamp) << got.header.sequence_number;
      EXPECT_EQ(got.payload, sent.payload) << got.header.sequence_number;
      EXPECT_EQ(got.header.payload_type, 126);
    }
  }
  // How many NACK rounds the repair took depends on the scheduling here; that one round suffices is shown on a
  // manual clock (peer_connection_media_test).
  EXPECT_GE(a().pc->rtp_counters().retransmitted, 2u) << "the lost ones came back as resent";
  EXPECT_GE(b().pc->rtp_counters().nacks_sent, 1u);

  std::shared_ptr<RemoteTrack> remote_video;
  {
    std::lock_guard lock(b().m);
    for (const auto& t : b().tracks) {
      if (t->kind() == MediaKind::Video) remote_video = t;
    }
  }
  ASSERT_TRUE(remote_video->request_keyframe());
  ASSERT_TRUE(a().wait([&] {
    return std::any_of(a().rtcp.begin(), a().rtcp.end(), [&](const rtcp::Packet& p) {
      const auto* pli = std::get_if<rtcp::PictureLossIndication>(&p);
      return pli && pli->media_ssrc == video_sender->ssrc();
    });
  }));
}

}  // namespace
}  // namespace zv::rtc
