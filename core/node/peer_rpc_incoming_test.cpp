// What the server's peer-RPC messages do in the node: unsealed calls refused, sealed calls opened and gated by the
// remote-control switch, key exchanges answered, results opened, re-keyed or dropped, repeats answered once.
#include <gtest/gtest.h>

#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "core/node/peer_rpc_test_support.hpp"
#include "core/rpc/p2p_rpc/rpc_calls.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

class PeerRpcIncomingTest : public testing::PeerRpcFixture {
 protected:
  void SetUp() override { connect(); }

  // Waits until the dispatcher has handled everything fed before: a pong behind it has raised slot 2.
  void settle() {
    const auto pongs = recorder_.of_slot(2).size();
    feed(R"({"type":"pong","client_ts_ms":0,"server_ts_ms":0})");
    ASSERT_TRUE(recorder_.wait_for_count(2, pongs + 1));
  }
  messages::client_to_server::PeerRpcReply wait_reply(const std::string& request_id) {
    messages::client_to_server::PeerRpcReply found;
    EXPECT_TRUE(eventually([&] {
      for (const auto& reply : server_replies()) {
        if (reply.request_id == request_id) {
          found = reply;
          return true;
        }
      }
      return false;
    }));
    return found;
  }
  std::string requests() const {
    std::string out;
    for (const auto& r : recorder_.of_slot(4)) out += r + "\n";
    return out;
  }
};

TEST_F(PeerRpcIncomingTest, SealedCallsPassTheSwitchOrAreRefusedSealed) {
  agree_channel();
  state().host_enabled->store(false);
  incoming("r1", "__zv.e2ee.rpc", peer_seals_request("r1", "window.state_changed", R"({"a":1})"));
  incoming("r2", "__zv.e2ee.rpc", peer_seals_request("r2", "fs.list", "{}"));
  const auto refusal = wait_reply("r2");
  EXPECT_FALSE(refusal.ok);
  EXPECT_EQ(peer_opens_reply(refusal), "0|" + std::string(p2p_rpc::kRemoteControlOffPayload));

  state().host_enabled->store(true);
  incoming("r3", "__zv.e2ee.rpc", peer_seals_request("r3", "fs.list", R"({"path":"/"})"));
  settle();
  const std::string peer = kPeer.to_string();
  EXPECT_EQ(requests(), peer + "|书房的 Mac|r1|window.state_changed|{\"a\":1}\n" + peer +
                            "|书房的 Mac|r3|fs.list|{\"path\":\"/\"}\n");
}

TEST_F(PeerRpcIncomingTest, CallsThatCannotBeOpenedGetPlainAnswers) {
  agree_channel();
  const std::string good = peer_seals_request("r1", "fs.list", "{}");
  std::string tampered = peer_seals_request("r2", "fs.list", "{}");
  tampered[tampered.find("\"ct\":\"") + 6] ^= 1;
  struct Case {
    const char* id;
    std::string method;
    std::string payload;
    std::string want;
  } cases[] = {
      {"r0", "fs.list", "{}", std::string(kUnsealedRefusedPayload)},
      {"r2", "__zv.e2ee.rpc", tampered, ""},
      {"r1", "__zv.e2ee.rpc", good, std::string(e2ee::kRekeyPayload)},
  };
  // The node forgets its channel: the sealed call names a key exchange it no longer knows.
  incoming(cases[0].id, cases[0].method, cases[0].payload);
  incoming(cases[1].id, cases[1].method, cases[1].payload);
  settle();
  state().e2ee->clear_peer(kPeer);
  incoming(cases[2].id, cases[2].method, cases[2].payload);
  for (const auto& c : cases) {
    const auto reply = wait_reply(c.id);
    EXPECT_FALSE(reply.ok) << c.id;
    if (c.want.empty()) {
      EXPECT_TRUE(reply.payload_json.starts_with(R"({"error":")")) << reply.payload_json;
    } else {
      EXPECT_EQ(reply.payload_json, c.want) << c.id;
    }
  }
  EXPECT_EQ(requests(), "");
}

TEST_F(PeerRpcIncomingTest, KeyExchangeFromThePeerIsAnsweredAndPinsItsKey) {
  auto init = peer_e2ee_->start_kx_init(kPeer, kOwn, e2ee::KxWaiter::create());
  ASSERT_TRUE(init);
  incoming(init->first, "__zv.e2ee.kx", init->second);
  const auto answer = wait_reply(init->first);
  ASSERT_TRUE(answer.ok);
  auto done = peer_e2ee_->handle_kx_reply(kOwn, init->first, true, answer.payload_json);
  EXPECT_TRUE(std::holds_alternative<e2ee::kx_outcome::Completed>(done));
  EXPECT_EQ(recorder_.of_slot(0).back(),
            "1|peer_key_pinned:" + kPeer.to_string() + ":" + peer_identity_->public_key_b64());

  incoming("e2eekx-bad", "__zv.e2ee.kx", R"({"not":"an init"})");
  const auto refused = wait_reply("e2eekx-bad");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.payload_json.starts_with(R"({"error":")"));
}

TEST_F(PeerRpcIncomingTest, TunnelSignalsGoToTheTunnelsWithoutAnswer) {
  incoming("p2psig-1", "__zv.p2p.sig", R"({"sig":"ice"})");
  settle();
  const std::vector<std::pair<Uuid, std::string>> want = {{kPeer, R"({"sig":"ice"})"}};
  EXPECT_EQ(tunnels_->signals(), want);
  EXPECT_TRUE(server_replies().empty());
}

TEST_F(PeerRpcIncomingTest, ARepeatedSealedCallRunsOnceAndGetsTheFirstAnswer) {
  agree_channel();
  incoming("r1", "__zv.e2ee.rpc", peer_seals_request("r1", "term.exec", R"({"cmd":"ls"})"));
  // Sealed anew by the caller (a lost answer), while the first run is still going: nothing to answer yet.
  incoming("r1", "__zv.e2ee.rpc", peer_seals_request("r1", "term.exec", R"({"cmd":"ls"})"));
  settle();
  EXPECT_EQ(recorder_.of_slot(4).size(), 1u);
  ASSERT_TRUE(zv_node_reply_peer_rpc(handle_, kPeer.to_string().c_str(), "r1", 1, R"({"out":"a"})"));
  EXPECT_EQ(peer_opens_reply(wait_reply("r1")), R"(1|{"out":"a"})");

  recorder_.clear();
  incoming("r1", "__zv.e2ee.rpc", peer_seals_request("r1", "term.exec", R"({"cmd":"ls"})"));
  EXPECT_EQ(peer_opens_reply(wait_reply("r1")), R"(1|{"out":"a"})");
  EXPECT_TRUE(recorder_.of_slot(4).empty());
}

TEST_F(PeerRpcIncomingTest, OverLongRequestIdsAreDroppedUnanswered) {
  agree_channel();
  const std::string longest(p2p_rpc::kMaxRequestIdBytes, 'r');
  const std::string too_long = longest + "r";
  struct Case {
    std::string method;
    std::string payload;
  };
  const Case cases[] = {
      {"fs.list", "{}"},
      {"__zv.e2ee.kx", R"({"not":"an init"})"},
      {"__zv.e2ee.rpc", peer_seals_request(too_long, "fs.list", "{}")},
  };
  for (const auto& c : cases) incoming(too_long, c.method, c.payload);
  result(too_long, false, R"({"error":"x"})");
  incoming(longest, "fs.list", "{}");  // the longest id taken still gets its refusal
  EXPECT_EQ(wait_reply(longest).payload_json, kUnsealedRefusedPayload);
  settle();
  EXPECT_EQ(server_replies().size(), 1u);
  EXPECT_EQ(requests(), "");
  EXPECT_TRUE(recorder_.of_slot(5).empty());
  EXPECT_FALSE(node_of(handle_).send_peer_rpc(kPeer, too_long, "diag.info", "{}"));
}

TEST_F(PeerRpcIncomingTest, ResultsAreOpenedOrDroppedByRequestId) {
  agree_channel();
  ASSERT_TRUE(node_of(handle_).send_peer_rpc(kPeer, "mine", "diag.info", "{}"));
  ASSERT_TRUE(wait_for_server_call(e2ee::kRpcMethod));
  auto sealed = peer_e2ee_->try_encrypt_reply(kPeer, kOwn, "mine", true, R"({"cpu":"x"})");
  ASSERT_TRUE(sealed && *sealed);

  result("p2psig-7", true, "{}");
  result("e2eekx-unknown", false, R"({"error":"x"})");
  result("mine", true, **sealed);
  result("plain-ok", true, R"({"fake":true})");
  result("plain-error", false, R"({"error":"对方电脑当前已关闭「允许远控」开关"})");
  settle();
  const std::string peer = kPeer.to_string();
  EXPECT_EQ(recorder_.of_slot(5),
            (std::vector<std::string>{
                peer + R"(|mine|1|{"cpu":"x"})",
                peer + R"(|plain-ok|0|{"error":"端到端安全校验失败：收到未加密的远程响应，已拦截"})",
                peer + R"(|plain-error|0|{"error":"对方电脑当前已关闭「允许远控」开关"})"}));
}

TEST_F(PeerRpcIncomingTest, ARekeyAnswerResendsTheCallOnceOverANewExchange) {
  agree_channel();
  ASSERT_TRUE(node_of(handle_).send_peer_rpc(kPeer, "r1", "fs.list", R"({"path":"/"})"));
  ASSERT_TRUE(wait_for_server_call(e2ee::kRpcMethod));
  peer_e2ee_->clear_peer(kOwn);  // the peer restarted and lost the channel
  result("r1", false, std::string(e2ee::kRekeyPayload));

  ASSERT_TRUE(wait_for_server_call(e2ee::kKxMethod));
  const auto kx = server_calls().back();
  auto answer = peer_e2ee_->handle_kx_init(kOwn, kPeer, kx.payload_json);
  ASSERT_TRUE(answer) << answer.error().message;
  result(kx.request_id, true, answer->resp_json);
  ASSERT_TRUE(eventually([&] {
    int sealed = 0;
    for (const auto& call : server_calls()) sealed += call.method == e2ee::kRpcMethod ? 1 : 0;
    return sealed == 2;
  }));
  EXPECT_EQ(peer_opens_request(server_calls().back()), R"(fs.list|{"path":"/"})");

  // A second re-key answer for the re-sent call ends it instead of sending it a third time.
  result("r1", false, std::string(e2ee::kRekeyPayload));
  ASSERT_TRUE(recorder_.wait_for_count(5, 1));
  EXPECT_EQ(recorder_.of_slot(5)[0], kPeer.to_string() + R"(|r1|0|{"error":"端到端安全通道重新协商失败，请重试"})");
}

TEST_F(PeerRpcIncomingTest, AKeyExchangeThatTimesOutEndsTheCall) {
  const auto started = clock_->monotonic();
  ASSERT_TRUE(node_of(handle_).send_peer_rpc(kPeer, "r1", "fs.list", "{}"));
  ASSERT_TRUE(wait_for_server_call(e2ee::kKxMethod));
  // The send's own wait for the write sleeps on the clock too, and may still do so when the exchange begins its
  // sleep: wait for the exchange's deadline itself.
  const auto deadline = started + e2ee::RpcE2eeManager::kKxTimeout;
  ASSERT_TRUE(eventually([&] { return clock_->has_sleeper_until(deadline); }));
  clock_->advance(e2ee::RpcE2eeManager::kKxTimeout);
  ASSERT_TRUE(recorder_.wait_for_count(5, 1));
  EXPECT_EQ(recorder_.of_slot(5)[0],
            kPeer.to_string() + R"(|r1|0|{"error":"端到端加密通道握手超时，请检查目标设备是否在线"})");
}

}  // namespace
}  // namespace zv::node
