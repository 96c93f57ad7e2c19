// Two of our peer connections, each behind a port-restricted NAT of the ICE NAT lab, with coturn on the public
// side. The routers cannot reach each other at first, so the connections come up on the relay; once that rule is
// lifted their agents move to the direct path, and DTLS, SCTP and the data channel carry on across the switch.
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/ice/test_support/coturn_relays.hpp"
#include "core/ice/test_support/nat_lab.hpp"
#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/test_support.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;
using ice::testing::NatLab;
using ice::testing::NatType;
using testing::NetnsPeer;

bool relayed(const ice::CandidatePairPtr& pair) { return pair && pair->is_relayed(); }
bool direct(const ice::CandidatePairPtr& pair) { return pair && !pair->is_relayed(); }

TEST(PeerConnectionUpgradeNetns, TheDataChannelCarriesOnFromTheRelayToTheDirectPath) {
  NatLab lab(NatType::PortRestricted, NatType::PortRestricted);
  const std::string failure = lab.create();
  ASSERT_TRUE(failure.empty()) << failure;
  ASSERT_TRUE(lab.block_direct());
  ice::testing::TestCa ca;
  ASSERT_TRUE(ca.error().empty()) << ca.error();
  ice::testing::CoturnRelays coturn(ca, {.ip = NatLab::kPublicIp, .netns = lab.public_namespace(), .extra = {}});
  ASSERT_TRUE(coturn.error().empty()) << coturn.error();
  const std::string server = std::string(NatLab::kPublicIp) + ":" + std::to_string(coturn.port());
  Configuration configuration;
  configuration.ice_servers = {
      {{"stun:" + server}, "", ""},
      {{"turn:" + server + "?transport=udp"}, turn::testing::kTurnUser, turn::testing::kTurnPassword},
  };
  auto settings = NetnsPeer::udp4_settings();
  settings.interface_filter = [](std::string_view name) { return name == "zvh0"; };

  std::array<NetnsPeer, 2> peer;
  for (int i = 0; i < 2; ++i) {
    const std::string entered = peer[i].enter(lab.side(i).host);
    ASSERT_TRUE(entered.empty()) << entered;
    peer[i].make(settings, {}, {}, configuration);
  }
  NetnsPeer& a = peer[0];
  NetnsPeer& b = peer[1];
  auto channel = *a.pc->create_data_channel("zv-ctrl");
  a.watch(channel);
  auto negotiated = testing::negotiate(*a.pc, *b.pc);
  ASSERT_TRUE(negotiated) << negotiated.error().message;
  for (int i = 0; i < 2; ++i) {
    const auto candidates = peer[i].gathered_candidates();
    ASSERT_FALSE(candidates.empty());
    for (const auto& c : candidates) ASSERT_TRUE(peer[1 - i].pc->add_ice_candidate(c)) << c.candidate;
  }
  ASSERT_TRUE(a.wait([&] { return !a.opened.empty(); }));
  ASSERT_TRUE(b.wait([&] { return b.channels.contains("zv-ctrl"); }));
  ASSERT_TRUE(relayed(a.pc->selected_candidate_pair()));
  ASSERT_TRUE(relayed(b.pc->selected_candidate_pair()));

  // Messages go out before, during and after the switch; the reliable ordered channel must deliver all in order.
  std::vector<std::string> sent;
  const auto send_some = [&](int count) {
    for (int i = 0; i < count; ++i) {
      sent.push_back("message " + std::to_string(sent.size()));
      ASSERT_TRUE(channel->send_text(sent.back()));
      std::this_thread::sleep_for(5ms);
    }
  };
  ASSERT_NO_FATAL_FAILURE(send_some(50));
  ASSERT_TRUE(lab.lift_block());
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!(direct(a.pc->selected_candidate_pair()) && direct(b.pc->selected_candidate_pair()))) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the connections did not move to the direct path";
    ASSERT_NO_FATAL_FAILURE(send_some(10));
  }
  ASSERT_NO_FATAL_FAILURE(send_some(50));
  ASSERT_TRUE(b.wait([&] { return b.messages["zv-ctrl"].size() >= sent.size(); }));
  std::shared_ptr<DataChannel> back;
  {
    std::lock_guard lock(b.m);
    EXPECT_EQ(b.messages["zv-ctrl"], sent);
    EXPECT_GE(b.pairs.size(), 2u) << "the switch was announced";
    back = b.channels.at("zv-ctrl");
  }
  ASSERT_TRUE(back->send_text("after the switch"));
  ASSERT_TRUE(a.wait([&] { return !a.messages["zv-ctrl"].empty(); }));
  for (auto* p : {&a, &b}) {
    EXPECT_EQ(p->pc->connection_state(), PeerConnectionState::Connected);
    std::lock_guard lock(p->m);
    EXPECT_EQ(std::ranges::count(p->states, PeerConnectionState::Connected), 1) << "DTLS kept its session";
    EXPECT_EQ(std::ranges::count(p->states, PeerConnectionState::Disconnected), 0);
  }
  for (auto& p : peer) p.stop();
}

}  // namespace
}  // namespace zv::rtc
