// Real sessions between two nodes in network namespaces of their own, signed in to the development server: the
// client dials the host through the C interface and both connect over host candidates on a routed network, or
// through coturn when only the relay joins them; pings, pongs and receiver reports flow; a hang-up from either
// side ends both; and an SDP that the server altered on the way ends the session on the side that checks it.
// With the direct road cut by nftables, a session over each TURN transport reports that relay's label and limits,
// and moves to the direct road once the cut is lifted, the video carrying on. A node with default settings that its
// server gives no ICE list asks no server at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/node/node_test_support.hpp"
#include "core/node/session_lab.hpp"
#include "core/node/session_test_support.hpp"
#include "core/node/test_pattern_encoder.hpp"
#include "core/session/rtc_config.hpp"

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

// A node with default settings, given no ICE list by its server, asks no server: it gathers no server-reflexive
// candidate, and what it sends on its interface goes to its peer (or to its own router's port-mapping protocols).
TEST(DefaultSettings, ANodeGivenNoIceListGathersNoReflexiveCandidateAndSendsOnlyToItsPeer) {
  if (!rtc_session::DEFAULT_STUN_URLS.empty()) {
    GTEST_SKIP() << "this build names built-in STUN servers (ZV_DEFAULT_STUN_URLS), which a node then asks";
  }
  SessionLab lab({.built_in_stun = true});
  START_LAB(lab);
  ASSERT_TRUE(lab.network.count_datagrams(true) && lab.network.count_datagrams(false)) << "nft could not count";
  const std::string sid = dial_and_connect(lab);
  ASSERT_FALSE(sid.empty());
  EXPECT_TRUE(lab.client->wait_state(kLanRoute));
  // Each side reports its gathering once it is complete: host candidates only.
  const auto gathered = [](const LabDevice& d) {
    return d.recorder.wait_until([](const std::vector<testing::SlotCall>& calls) {
      return std::any_of(calls.begin(), calls.end(), [](const testing::SlotCall& c) {
        return c.slot == 0 && c.args.starts_with("1|rtc_diag:ICE 采集完成 ");
      });
    });
  };
  ASSERT_TRUE(gathered(*lab.client) && gathered(*lab.host));
  for (const LabDevice* d : {lab.client.get(), lab.host.get()}) {
    for (const auto& c : d->recorder.calls()) {
      if (c.slot == 0 && c.args.starts_with("1|rtc_diag:ICE 采集完成 ")) {
        EXPECT_TRUE(c.args.ends_with("h4=1 h6=0 pm=0 srflx=0 r_udp=0 r_tcp=0 r_tls=0")) << d->name << ": " << c.args;
      }
    }
  }
  zv_node_disconnect_client(lab.client->handle);
  ASSERT_TRUE(lab.host->recorder.wait_for_count(7, 1));

  for (const bool host_side : {true, false}) {
    const auto sent = lab.network.datagrams(host_side);
    ASSERT_TRUE(sent) << "nft could not list the counters";
    EXPECT_GT(sent->peer, 0u) << (host_side ? "host" : "client") << ": the session's datagrams";
    EXPECT_EQ(sent->other, 0u) << (host_side ? "host" : "client") << ": datagrams to neither its peer nor its router";
    std::printf("%s sent %llu datagrams to its peer, %llu to its router's port-mapping protocols, %llu elsewhere\n",
                host_side ? "host" : "client", static_cast<unsigned long long>(sent->peer),
                static_cast<unsigned long long>(sent->router), static_cast<unsigned long long>(sent->other));
  }
}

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

// One relay kind: the TURN transport the server hands out, the label both sides report and the host's start rate
// on it (the policy's relay maximum is 8000 kbps).
struct RelayKind {
  const char* name;
  testing::RelayTransport transport;
  const char* key;
  const char* label;
  const char* start_kbps;
};

// Frames of a small test pattern pushed at 30 fps on a thread of their own, a keyframe after each request the
// host raised (slot 14), kept by pts so that what slot 19 delivers can be checked against what was sent.
class VideoPusher {
 public:
  explicit VideoPusher(LabDevice& host) : host_(host) {
    if (!encoder_.error().empty()) return;
    thread_ = std::thread([this] { run(); });
  }
  ~VideoPusher() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& error() const { return encoder_.error(); }
  std::map<std::uint64_t, std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // The pts of each keyframe pushed in answer to a request, by the number of requests seen then.
  std::map<std::size_t, std::uint64_t> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 180;

 private:
  void run() {
    std::size_t answered = 0;
    for (std::uint64_t pts = 1'000'000; running_; pts += 33'333) {
      const std::size_t requests = host_.recorder.of_slot(14).size();
      const bool asked = requests > answered;
      auto picture = encoder_.next(asked);
      answered = requests;
      if (!picture) return;
      {
        std::lock_guard lock(mutex_);
        sent_[pts].assign(picture->data.begin(), picture->data.end());
        if (asked) answers_.emplace(requests, pts);
      }
      zv_host_push_video_frame(host_.handle, picture->data.data(), picture->data.size(), kWidth, kHeight, pts,
                               picture->keyframe, 0, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  }

  LabDevice& host_;
  testing::TestPatternEncoder encoder_{kWidth, kHeight, 30, 600};
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> sent_;
  std::map<std::size_t, std::uint64_t> answers_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The index in calls of the first slot-0 line that starts with prefix, or calls.size().
std::size_t first_line(const std::vector<testing::SlotCall>& calls, const std::string& prefix) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].slot == 0 && calls[i].args.starts_with(prefix)) return i;
  }
  return calls.size();
}

class RelayThenDirect : public ::testing::TestWithParam<RelayKind> {};

TEST_P(RelayThenDirect, ReportsTheRelayAndItsLimitsThenUpgradesOnBothSidesWhileTheVideoCarriesOn) {
  const RelayKind kind = GetParam();
  SessionLab lab({.route_between = true, .relay = true, .relay_transport = kind.transport});
  START_LAB(lab);
  ASSERT_TRUE(lab.network.block_direct());
  const std::string sid = dial_and_connect(lab);
  ASSERT_FALSE(sid.empty());

  // The relay's label on both sides, with the key of the selected pair in the diagnostic line before it.
  const std::string route_line = std::string("1|rtc_route:") + kind.label;
  for (LabDevice* side : {lab.host.get(), lab.client.get()}) {
    ASSERT_TRUE(side->wait_state(route_line)) << side->name;
    const auto calls = side->recorder.calls();
    const std::size_t diag = first_line(calls, "1|rtc_diag:选中候选对 relay(");
    ASSERT_LT(diag, calls.size()) << side->name;
    EXPECT_TRUE(calls[diag].args.ends_with(std::string(" (") + kind.key + ")")) << calls[diag].args;
    EXPECT_LT(diag, first_line(calls, route_line)) << side->name;
  }
  EXPECT_EQ(field(lab.client->recorder.of_slot(17)[0], 2), "1");
  // The host's limits for the relay: 30 fps at most (the caller asked for 60), the relay row's start rate.
  const std::string started = lab.host->recorder.of_slot(6)[0];
  EXPECT_EQ(field(started, 2), "30");
  EXPECT_EQ(field(started, 3), kind.start_kbps);
  EXPECT_EQ(field(started, 4), "1");
  EXPECT_EQ(lab.host->recorder.of_slot(15).at(0), std::string(kind.start_kbps) + "|1");

  // The video runs over the relay; then the cut is lifted while it runs. The agents give up probing the direct
  // pairs some seconds after the relay was chosen, so this comes at once.
  VideoPusher video(*lab.host);
  ASSERT_EQ(video.error(), "");
  ASSERT_TRUE(lab.client->recorder.wait_for_count(19, 5)) << "no video over the relay";
  const std::size_t requests_before = lab.host->recorder.of_slot(14).size();
  ASSERT_TRUE(lab.network.lift_block());

  // The direct road between the sides' own addresses is a LAN one; the host may have learnt the client's address
  // from a check before its candidate and name the pair hole-punched.
  const std::vector<std::pair<std::string, std::string>> upgrades = {
      {"1|rtc_route:局域网 UDP 直连 (0 服务器负载) (已无感升级)", "20000|0"},
      {"1|rtc_route:STUN NAT 打洞直连 (0 服务器负载) (已无感升级)", "8000|0"}};
  std::string host_upgrade;
  ASSERT_TRUE(lab.host->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
    for (const auto& [line, rate] : upgrades) {
      if (first_line(calls, line) < calls.size()) host_upgrade = line;
    }
    return !host_upgrade.empty();
  })) << "the host never reported the upgrade";
  ASSERT_TRUE(lab.client->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
    return std::any_of(upgrades.begin(), upgrades.end(),
                       [&](const auto& u) { return first_line(calls, u.first) < calls.size(); });
  })) << "the viewer never reported the upgrade";

  // The host: the upgrade's diagnostic line before its route line, then the direct route's rate and a keyframe
  // (raised just after the route line, so they are waited for).
  const std::string direct_rate =
      std::find_if(upgrades.begin(), upgrades.end(), [&](const auto& u) { return u.first == host_upgrade; })->second;
  std::size_t upgrade_at = 0;
  EXPECT_TRUE(lab.host->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
    upgrade_at = first_line(calls, host_upgrade);
    return std::any_of(calls.begin() + upgrade_at, calls.end(),
                       [&](const auto& c) { return c.slot == 15 && c.args == direct_rate; });
  })) << "the host's rate did not rise to the direct route's";
  EXPECT_LT(first_line(lab.host->recorder.calls(), "1|rtc_diag:无感升级候选对 "), upgrade_at);
  EXPECT_TRUE(lab.host->recorder.wait_for_count(14, requests_before + 1)) << "no keyframe request at the upgrade";
  EXPECT_EQ(lab.host->recorder.of_slot(6).size(), 1u) << "the session started once";

  // The video keeps flowing on the new road, beginning with the keyframe the upgrade asked for.
  const std::size_t frames_before = lab.client->recorder.of_slot(19).size();
  ASSERT_TRUE(lab.client->recorder.wait_for_count(19, frames_before + 30)) << "the video stopped after the upgrade";
  video.stop();
  const auto sent = video.sent();
  std::set<std::uint64_t> keyframes_delivered;
  std::uint64_t previous = 0;
  const auto frames = lab.client->recorder.of_slot(19);
  for (const std::string& args : frames) {
    const auto frame = testing::parse_video_slot(args);
    ASSERT_GT(frame.pts, previous) << "out of order or twice";
    previous = frame.pts;
    ASSERT_TRUE(sent.count(frame.pts)) << frame.pts;
    EXPECT_TRUE(frame.data == sent.at(frame.pts)) << "frame " << frame.pts << " changed";
    if (frame.keyframe) keyframes_delivered.insert(frame.pts);
  }
  const auto answers = video.answers();
  EXPECT_TRUE(std::any_of(answers.upper_bound(requests_before), answers.end(),
                          [&](const auto& a) { return keyframes_delivered.contains(a.second); }))
      << "the keyframe asked for at the upgrade never arrived";
  EXPECT_TRUE(lab.client->recorder.of_slot(18).empty() && lab.host->recorder.of_slot(7).empty()) << "nothing ended";

  zv_node_disconnect_client(lab.client->handle);
  ASSERT_TRUE(lab.host->recorder.wait_for_count(7, 1));
  EXPECT_TRUE(testing::eventually([&] {
    return !lab.host->state().host_session.get() && !lab.client->state().client_session.get();
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RelayThenDirect,
    ::testing::Values(
        RelayKind{"TurnUdp", testing::RelayTransport::udp, "turn_udp", "云端 TURN-UDP 转发 (对称 NAT 穿透)", "1800"},
        RelayKind{"TurnTcp", testing::RelayTransport::tcp, "turn_tcp", "云端 TURN-TCP 转发 (UDP 受限穿透)", "1400"},
        RelayKind{"TurnsTls", testing::RelayTransport::tls, "turns_tls", "云端 TURNS-TLS 443 转发 (强防火墙穿透)",
                  "1400"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayedSession, SoundOverATcpRelayLeavesTheVideoTheRestOfTheRelaysBudget) {
  SessionLab lab({.route_between = false, .relay = true, .relay_transport = testing::RelayTransport::tcp});
  START_LAB(lab);
  ASSERT_FALSE(dial_and_connect(lab).empty());
  ASSERT_TRUE(lab.host->wait_state("1|rtc_route:云端 TURN-TCP 转发 (UDP 受限穿透)"));
  ASSERT_EQ(lab.host->recorder.of_slot(15).at(0), "1400|1");

  // 2 s of 48 kHz stereo PCM, 1536 kbit/s: more than the relay's start less its floor.
  constexpr int kBuffers = 200;
  constexpr std::size_t kBytes = 1920;
  const std::size_t rates_before = lab.host->recorder.of_slot(15).size();
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kBuffers; ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * k));
    const std::vector<std::uint8_t> pcm(kBytes, static_cast<std::uint8_t>(k));
    zv_host_push_audio_packet(lab.host->handle, pcm.data(), pcm.size(), 10'000u * k, 48000, 2);
  }
  // The encoder's rate falls below the relay's start, never below its floor of 600.
  std::string share;
  ASSERT_TRUE(lab.host->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
    std::size_t rates = 0;
    for (const auto& c : calls) {
      if (c.slot != 15 || ++rates <= rates_before) continue;
      if (std::stoul(field(c.args, 0)) < 1400) {
        share = c.args;
        return true;
      }
    }
    return false;
  })) << "the sound took nothing of the relay's budget";
  EXPECT_GE(std::stoul(field(share, 0)), 600u) << share;
  EXPECT_EQ(field(share, 1), "1");
  // Every buffer reached the viewer, in pieces that fit a datagram.
  ASSERT_TRUE(lab.client->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
    std::size_t bytes = 0;
    for (const auto& c : calls) {
      if (c.slot == 20) bytes += std::stoul(field(c.args, 0));
    }
    return bytes == kBuffers * kBytes;
  })) << "sound was lost on the relay";

  // Both let their sessions go before the nodes are destroyed.
  zv_node_disconnect_client(lab.client->handle);
  EXPECT_TRUE(testing::eventually([&] {
    return !lab.host->state().host_session.get() && !lab.client->state().client_session.get();
  }));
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
