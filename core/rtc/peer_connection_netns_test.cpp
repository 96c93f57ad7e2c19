// Two of our peer connections, each with its ICE agent in a network namespace of its own, joined by a
// veth pair that the test creates: the agents find the path, DTLS and SCTP run over it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zv::rtc
