// Two nodes in one process calling each other: over an in-memory signaling relay (key exchange, sealed call and
// reply, forged senders and unsealed calls refused, a repeated call run once) and over a data channel between
// their media sessions (repeats run once, frames arrive in the order they were made).
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages/signaling_messages.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "core/node/node_test_support.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"

namespace zv::node {
namespace {

namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;
using testing::Recorder;

struct Device {
  Device(std::string id_text, std::string device_name) : id(Uuid::parse(id_text).value()), name(std::move(device_name)) {}
  ~Device() { zv_node_destroy(handle); }
  NodeState& state() const { return *node_of(handle).state(); }
  std::string text() const { return id.to_string(); }

  Uuid id;
  std::string name;
  Recorder recorder;
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  ZvNodeHandle handle = nullptr;
};

// The server's relay of peer-RPC messages between registered devices. A test may rewrite or drop what it carries.
class Relay {
 public:
  // What the server delivers: the receiving device and the server message.
  struct Delivery {
    Uuid to;
    s2c::PeerRpcIncoming call;  // used when is_call
    s2c::PeerRpcResult result;  // used otherwise
    bool is_call = true;
  };
  using Rewrite = std::function<bool(Delivery&)>;  // false drops

  void add(Device& device) {
    device.recorder.observe([this, &device](const testing::SlotCall& call) {
      if (call.slot == 3) carry(device, call.args);
    });
    NodeOptions options;
    options.clock = device.clock;
    options.default_stun_urls = {};  // no built-in STUN servers: the test's server names none
    device.handle = create_node_handle(device.recorder.table(), std::move(options));
    ASSERT_NE(device.handle, nullptr);
    {
      std::lock_guard lock(mutex_);
      devices_.push_back(&device);
    }
    zv_node_external_ws_connected(device.handle, device.text().c_str(), device.name.c_str(), 4, 2, "Debian 12", 1920,
                                  1080, 60);
  }
  void rewrite(Rewrite rule) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rule);
  }
  // Every peer-RPC text the server saw.
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void deliver(const Delivery& d) {
    Device* to = find(d.to);
    if (!to) return;
    const std::string frame = d.is_call ? messages::encode_server_msg(d.call) : messages::encode_server_msg(d.result);
    zv_node_external_ws_on_message(to->handle, frame.c_str());
  }

 private:
  Device* find(const Uuid& id) {
    std::lock_guard lock(mutex_);
    for (Device* d : devices_) {
      if (d->id == id) return d;
    }
    return nullptr;
  }

  void carry(Device& from, const std::string& text) {
    auto msg = messages::decode_client_msg(text);
    if (!msg) return;
    Delivery d;
    if (auto* call = std::get_if<c2s::PeerRpc>(&*msg)) {
      d = {call->target_device_id,
           {from.id, from.name, call->request_id, call->method, call->payload_json}, {}, true};
    } else if (auto* reply = std::get_if<c2s::PeerRpcReply>(&*msg)) {
      d = {reply->target_device_id, {}, {from.id, reply->request_id, reply->ok, reply->payload_json}, false};
    } else {
      return;
    }
    Rewrite rule;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(text);
      rule = rewrite_;
    }
    if (rule && !rule(d)) return;
    deliver(d);
  }

  mutable std::mutex mutex_;
  std::vector<Device*> devices_;
  std::vector<std::string> seen_;
  Rewrite rewrite_;
};

class TwoNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_.add(a_);
    relay_.add(b_);
  }
  // Waits for b's application to get request_id and answers it.
  void b_answers(const std::string& request_id, const std::string& payload) {
    ASSERT_TRUE(testing::eventually([&] { return has_request(b_, request_id); }));
    ASSERT_TRUE(zv_node_reply_peer_rpc(b_.handle, a_.text().c_str(), request_id.c_str(), 1, payload.c_str()));
  }
  static bool has_request(const Device& d, const std::string& request_id) {
    for (const auto& r : d.recorder.of_slot(4)) {
      if (r.find("|" + request_id + "|") != std::string::npos) return true;
    }
    return false;
  }
  std::string a_result(std::size_t n) {
    EXPECT_TRUE(a_.recorder.wait_for_count(5, n));
    const auto results = a_.recorder.of_slot(5);
    return results.size() >= n ? results[n - 1] : std::string();
  }

  Device a_{"aaaaaaaa-0000-4000-8000-00000000000a", "客厅的 Mac"};
  Device b_{"bbbbbbbb-0000-4000-8000-00000000000b", "书房的 Mac"};
  Relay relay_;
};

TEST_F(TwoNodesTest, KeyExchangeThenSealedCallAndReply) {
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "r1", "fs.list", R"({"path":"/秘密"})"));
  b_answers("r1", R"({"entries":["机密.txt"]})");
  EXPECT_EQ(a_result(1), b_.text() + R"(|r1|1|{"entries":["机密.txt"]})");
  EXPECT_EQ(b_.recorder.of_slot(4), std::vector<std::string>{a_.text() + R"(|客厅的 Mac|r1|fs.list|{"path":"/秘密"})"});

  // Each side pinned the other's key with the exchange, and the server saw neither method nor payloads.
  const auto pinned = [](const Device& d, const Device& peer) {
    const std::string key = peer.state().identity->public_key_b64();
    return testing::eventually([&] {
      for (const auto& s : d.recorder.of_slot(0)) {
        if (s == "1|peer_key_pinned:" + peer.text() + ":" + key) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(pinned(a_, b_));
  EXPECT_TRUE(pinned(b_, a_));
  for (const auto& text : relay_.seen()) {
    EXPECT_EQ(text.find("fs.list"), std::string::npos) << text;
    EXPECT_EQ(text.find("机密"), std::string::npos) << text;
    EXPECT_EQ(text.find("秘密"), std::string::npos) << text;
  }
}

TEST_F(TwoNodesTest, ForgedSendersAndUnsealedCallsNeverReachTheApplication) {
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "warm-up", "diag.info", "{}"));
  b_answers("warm-up", "{}");
  a_result(1);

  const Uuid mallory = Uuid::parse("cccccccc-0000-4000-8000-00000000000c").value();
  // Shared with the rule: the relay may still carry a late message while the nodes go after the test's end.
  struct Refused {
    std::mutex mutex;
    std::vector<Relay::Delivery> deliveries;
  };
  auto refused = std::make_shared<Refused>();
  // The server claims a's next sealed call came from another device, and a's unsealed one from a.
  relay_.rewrite([refused, mallory](Relay::Delivery& d) {
    if (d.is_call && d.call.request_id == "forged") d.call.from_device_id = mallory;
    if (!d.is_call && d.to == mallory) {
      std::lock_guard lock(refused->mutex);
      refused->deliveries.push_back(d);
      return false;
    }
    return true;
  });
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "forged", "power.action", R"({"action":"shutdown"})"));
  relay_.deliver({b_.id, {a_.id, a_.name, "unsealed", "power.action", R"({"action":"shutdown"})"}, {}, true});

  // b answers the forged call to the device named, unsealed: it has no keys with it.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(refused->mutex);
    return !refused->deliveries.empty();
  }));
  const std::string first_refusal = [&] {
    std::lock_guard lock(refused->mutex);
    return refused->deliveries[0].result.payload_json;
  }();
  EXPECT_EQ(first_refusal, R"({"e2ee_rekey":true})");
  EXPECT_EQ(a_result(2), b_.text() + "|unsealed|0|" + std::string(kUnsealedRefusedPayload));
  EXPECT_EQ(b_.recorder.of_slot(4).size(), 1u);  // the warm-up only
}

TEST_F(TwoNodesTest, ACallSentAgainIsAnsweredWithoutRunningTwice) {
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "r1", "term.exec", R"({"cmd":"mkdir x"})"));
  b_answers("r1", R"({"code":0})");
  EXPECT_EQ(a_result(1), b_.text() + R"(|r1|1|{"code":0})");

  // The caller sends the same request again (its reply was lost): b answers from memory.
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "r1", "term.exec", R"({"cmd":"mkdir x"})"));
  EXPECT_EQ(a_result(2), b_.text() + R"(|r1|1|{"code":0})");
  EXPECT_EQ(b_.recorder.of_slot(4).size(), 1u);
}

// A media session between the two, over loopback: b hosts it in the session layer's own host session, a's client
// session holds the viewer's end. Each side's "zv-rpc" end is attached with the other as its authenticated peer.
class TwoNodesOnAChannelTest : public TwoNodesTest {
 protected:
  void SetUp() override {
    TwoNodesTest::SetUp();
    host_ = std::make_unique<testing::LoopbackHost>(b_.state().runtime->executor(), Uuid::new_v4(), a_.id, b_.id);
    ASSERT_TRUE(host_->connect());
    a_end_ = host_->viewer().rpc_channel();
    b_end_ = host_->session()->p2p_rpc_channel();
    auto client = std::make_shared<testing::FakeClientSession>(Uuid::new_v4(), b_.id);
    client->set_rpc_channel(a_end_);
    a_.state().client_session.replace(client);
    b_.state().host_session.replace(host_->session());
    attach_rpc_channel(node_of(a_.handle).state(), a_end_, b_.id);
    attach_rpc_channel(node_of(b_.handle).state(), b_end_, a_.id);
  }
  void send_raw(const p2p_rpc::P2pRpcFrame& frame) {
    const auto chunks = p2p_rpc::encode_rpc_chunks(frame).value();
    for (const auto& chunk : chunks) ASSERT_TRUE(a_end_->send(chunk));
  }

  std::unique_ptr<testing::LoopbackHost> host_;
  std::shared_ptr<p2p_rpc::DataChannel> a_end_;
  std::shared_ptr<p2p_rpc::DataChannel> b_end_;
};

TEST_F(TwoNodesOnAChannelTest, CallsTakeTheChannelAndRepeatsRunOnce) {
  ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), "r1", "fs.mkdir", R"({"path":"/x"})"));
  b_answers("r1", R"({"ok":true})");
  EXPECT_EQ(a_result(1), b_.text() + R"(|r1|1|{"ok":true})");
  EXPECT_TRUE(relay_.seen().empty());

  // The same request again on the channel, and one that claims to come from a third device.
  send_raw(p2p_rpc::RpcRequest{a_.id, a_.name, "r1", "fs.mkdir", R"({"path":"/x"})"});
  send_raw(p2p_rpc::RpcRequest{Uuid::parse("cccccccc-0000-4000-8000-00000000000c").value(), "?", "r2", "fs.mkdir",
                               R"({"path":"/y"})"});
  send_raw(p2p_rpc::RpcRequest{a_.id, a_.name, "r3", "diag.info", "{}"});
  b_answers("r3", "{}");
  a_result(3);
  // The two answers leave from separate tasks, in either order.
  auto results = a_.recorder.of_slot(5);
  std::sort(results.begin() + 1, results.end());
  EXPECT_EQ(results, (std::vector<std::string>{b_.text() + R"(|r1|1|{"ok":true})", b_.text() + R"(|r1|1|{"ok":true})",
                                               b_.text() + R"(|r3|1|{})"}));
  const auto requests = b_.recorder.of_slot(4);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("|r3|"), std::string::npos);
}

TEST_F(TwoNodesOnAChannelTest, CallsAndRepliesToAPeerArriveInTheOrderTheyWereMade) {
  // Each frame is many chunks, and together they are several times what the channel buffers: they wait for room on
  // the way, side by side.
  const std::string payload = R"({"data_base64":")" + std::string(300 * 1024, 'A') + R"("})";
  constexpr std::size_t kFrames = 8;
  const auto id = [](std::size_t i) { return "r" + std::to_string(i); };
  for (std::size_t i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(zv_node_send_peer_rpc(a_.handle, b_.text().c_str(), id(i).c_str(), "fs.upload_chunk", payload.c_str()));
  }
  // The waits for room run on the nodes' clocks.
  const auto arrived = [&](Device& from, Device& at, int slot) {
    return testing::eventually([&] {
      from.clock->advance(std::chrono::milliseconds(2));
      return at.recorder.of_slot(slot).size() >= kFrames;
    });
  };
  ASSERT_TRUE(arrived(a_, b_, 4));
  const auto requests = b_.recorder.of_slot(4);
  for (std::size_t i = 0; i < kFrames; ++i) EXPECT_NE(requests[i].find("|" + id(i) + "|"), std::string::npos) << i;
  for (std::size_t i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(zv_node_reply_peer_rpc(b_.handle, a_.text().c_str(), id(i).c_str(), 1, payload.c_str()));
  }
  ASSERT_TRUE(arrived(b_, a_, 5));
  const auto results = a_.recorder.of_slot(5);
  for (std::size_t i = 0; i < kFrames; ++i) {
    EXPECT_EQ(results[i].substr(0, b_.text().size() + id(i).size() + 2), b_.text() + "|" + id(i) + "|") << i;
  }
}

}  // namespace
}  // namespace zv::node
