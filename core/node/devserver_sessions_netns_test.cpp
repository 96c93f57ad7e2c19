// Real sessions between two nodes in network namespaces of their own, signed in to the development server: the
// client dials the host through the C interface and both connect over host candidates on a routed network, or
// through coturn when only the relay joins them; pings, pongs and receiver reports flow; a hang-up from either
// side ends both; and an SDP that the server altered on the way ends the session on the side that checks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/node/node_test_support.hpp"
#include "core/node/session_lab.hpp"

namespace zv::node {
namespace {

// A lab node whose slots go into a recorder.
struct LabDevice : testing::LabNode {
  testing::Recorder recorder;
  CBridgeCallback table() { return recorder.table(); }
  bool wait_state(const std::string& text) const { return wait_any_state({text}); }
  bool wait_any_state(const std::vector<std::string>& texts) const {
    return recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
      return std::any_of(calls.begin(), calls.end(),
                         [&](const testing::SlotCall& c) {
                           return c.slot == 0 && std::find(texts.begin(), texts.end(), c.args) != texts.end();
                         });
    });
  }
};
using SessionLab = testing::SessionLab<LabDevice>;

const std::string kLanRoute = "1|rtc_route:局域网 UDP 直连 (0 服务器负载)";
// The host may learn the client's address from its first check before the candidate arrives, and then names
// the same LAN pair as a hole-punched one.
const std::string kStunRoute = "1|rtc_route:STUN NAT 打洞直连 (0 服务器负载)";
const std::string kTurnUdpRoute = "1|rtc_route:云端 TURN-UDP 转发 (对称 NAT 穿透)";

std::string field(const std::string& args, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = args.find('|', start) + 1;
  return args.substr(start, args.find('|', start) - start);
}

// Starts the lab, failing the test with what went wrong when it cannot run here.
#define START_LAB(lab)                              \
  do {                                              \
    const std::string failure = (lab).start();      \
    ASSERT_TRUE(failure.empty()) << failure;        \
  } while (0)

// Dials the host and waits for both ends: the host's session-started (slot 6) and the client's connected
// (slot 17). The session id both report.
std::string dial_and_connect(SessionLab& lab) {
  EXPECT_EQ(zv_node_dial_host(lab.client->handle, lab.host->device_id.c_str(), 60, 1, 1), 1);
  if (!lab.host->recorder.wait_for_count(6, 1) || !lab.client->recorder.wait_for_count(17, 1)) {
    ADD_FAILURE() << "the session did not connect";
    return {};
  }
  const std::string sid = field(lab.client->recorder.of_slot(17)[0], 0);
  EXPECT_EQ(field(lab.host->recorder.of_slot(6)[0], 0), sid);
  EXPECT_EQ(field(lab.host->recorder.of_slot(6)[0], 1), "笔记本");
  EXPECT_EQ(field(lab.client->recorder.of_slot(17)[0], 1), "书房的电脑");
  return sid;
}

struct HangUp {
  const char* name;
  bool by_client;
  const char* reason;  // what the other side reports
};

class DirectSession : public ::testing::TestWithParam<HangUp> {};

TEST_P(DirectSession, ConnectsOnTheLanMeasuresTheRoundTripAndEndsOnBothSidesAtAHangUp) {
  SessionLab lab({});
  START_LAB(lab);
  const std::string sid = dial_and_connect(lab);
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(field(lab.client->recorder.of_slot(17)[0], 2), "0") << "not relayed";
  EXPECT_TRUE(lab.client->wait_state(kLanRoute));
  EXPECT_TRUE(lab.host->wait_any_state({kLanRoute, kStunRoute}));

  // The client pings every 500 ms on "zv-fast"; the host's pong gives the round trip that the next telemetry
  // carries (slot 22, raised for each stats packet of the host).
  EXPECT_TRUE(testing::eventually([&] {
    zv_host_notify_stats(lab.host->handle, 1920, 1080, 60, 8000, 0, 0, 0, 0);
    for (const auto& t : lab.client->recorder.of_slot(22)) {
      if (std::stoull(field(t, 0)) > 0) return true;
    }
    return false;
  })) << "no round trip measured";
  // The receiver reports that follow each ping reach the host's rate control: on a LAN without keyframe requests
  // it raises the rate (slot 15).
  EXPECT_TRUE(lab.host->recorder.wait_for_count(15, 1)) << "no receiver report moved the host's rate";

  const HangUp hang_up = GetParam();
  LabDevice& caller = hang_up.by_client ? *lab.client : *lab.host;
  LabDevice& other = hang_up.by_client ? *lab.host : *lab.client;
  const int other_ended = hang_up.by_client ? 7 : 18;
  const int own_ended = hang_up.by_client ? 18 : 7;
  if (hang_up.by_client) {
    zv_node_disconnect_client(caller.handle);
  } else {
    zv_node_disconnect_host(caller.handle);
  }
  ASSERT_TRUE(other.recorder.wait_for_count(other_ended, 1));
  // Whichever reaches the other side first ends its session, once: the server's notice or the closing connection.
  const std::string end = other.recorder.of_slot(other_ended)[0];
  EXPECT_TRUE(end == sid + "|" + hang_up.reason || end == sid + "|peer_connection_closed") << end;
  EXPECT_TRUE(testing::eventually([&] {
    return !lab.host->state().host_session.get() && !lab.client->state().client_session.get();
  }));
  EXPECT_TRUE(caller.recorder.of_slot(own_ended).empty()) << "the side that hung up reports nothing";
  EXPECT_EQ(other.recorder.of_slot(other_ended).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sides, DirectSession,
                         ::testing::Values(HangUp{"ClientHangsUp", true, "client_hangup"},
                                           HangUp{"HostHangsUp", false, "host_terminated"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelayedSession, ConnectsThroughCoturnWhenOnlyTheRelayJoinsTheNodes) {
  SessionLab lab({.route_between = false, .relay = true});
  START_LAB(lab);
  const std::string sid = dial_and_connect(lab);
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(field(lab.client->recorder.of_slot(17)[0], 2), "1") << "relayed";
  EXPECT_TRUE(lab.client->wait_state(kTurnUdpRoute));
  EXPECT_TRUE(lab.host->wait_state(kTurnUdpRoute));

  zv_node_disconnect_client(lab.client->handle);
  ASSERT_TRUE(lab.host->recorder.wait_for_count(7, 1));
  EXPECT_TRUE(testing::eventually([&] { return !lab.host->state().host_session.get(); }));
}

struct Alteration {
  const char* name;
  const char* sdp_type;
  bool signature;  // false: the SDP text
};

class AlteredSdp : public ::testing::TestWithParam<Alteration> {};

TEST_P(AlteredSdp, EndsTheSessionOnTheSideThatChecksIt) {
  SessionLab lab({});
  START_LAB(lab);
  const Alteration alteration = GetParam();
  devserver::FaultHooks faults;
  faults.alter_sdp_type = alteration.sdp_type;
  faults.alter_sdp_signature = alteration.signature;
  lab.server().set_faults(faults);

  ASSERT_EQ(zv_node_dial_host(lab.client->handle, lab.host->device_id.c_str(), 60, 1, 1), 1);
  // The client checks the host's offer, the host the client's answer.
  const bool client_checks = std::string(alteration.sdp_type) == "offer";
  LabDevice& checker = client_checks ? *lab.client : *lab.host;
  LabDevice& other = client_checks ? *lab.host : *lab.client;
  const int checker_ended = client_checks ? 18 : 7;
  const int other_ended = client_checks ? 7 : 18;
  ASSERT_TRUE(checker.recorder.wait_for_count(checker_ended, 1));
  ASSERT_TRUE(other.recorder.wait_for_count(other_ended, 1));
  const std::string checked = checker.recorder.of_slot(checker_ended)[0];
  const std::string sid = field(checked, 0);
  EXPECT_EQ(other.recorder.of_slot(other_ended)[0], sid + "|e2ee_verification_failed");
  EXPECT_EQ(field(checked, 1), "端到端安全校验失败：WebRTC SDP 证书指纹签名验证不通过");
  EXPECT_TRUE(lab.client->recorder.of_slot(17).empty()) << "never connected";
  EXPECT_TRUE(testing::eventually([&] {
    return !lab.host->state().host_session.get() && !lab.client->state().client_session.get();
  }));
}

INSTANTIATE_TEST_SUITE_P(Server, AlteredSdp,
                         ::testing::Values(Alteration{"SwappedOffer", "offer", false},
                                           Alteration{"ForgedOfferSignature", "offer", true},
                                           Alteration{"SwappedAnswer", "answer", false},
                                           Alteration{"ForgedAnswerSignature", "answer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::node
