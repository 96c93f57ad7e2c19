// Two end-to-end managers through an in-memory signaling relay that can drop, replay and tamper with what it
// carries. Each endpoint plays the node's part: it routes key exchanges and envelopes as the node does.
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/runtime/base64.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::e2ee {
namespace {

using namespace std::chrono_literals;

const Uuid kA = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kB = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

constexpr std::string_view kTimeoutText = "端到端加密通道握手超时，请检查目标设备是否在线";

struct Message {
  bool is_reply = false;
  Uuid from;
  Uuid to;
  std::string request_id;
  std::string method;
  bool ok = false;
  std::string payload;
};

class Relay;

struct Endpoint {
  Uuid id;
  std::shared_ptr<DeviceIdentity> identity;
  std::shared_ptr<RpcE2eeManager> manager;
  // What the application's calls came back with: ok flag and payload, or an error text.
  std::map<std::string, Result<std::pair<bool, std::string>>> results;
  std::vector<std::string> app_calls;
  std::vector<std::string> pinned;
};

class Relay {
 public:
  explicit Relay(runtime::TestLoop& loop) : loop_(loop) {
    for (auto [endpoint, id, seed] : {std::tuple{&a_, kA, 1}, std::tuple{&b_, kB, 60}}) {
      endpoint->id = id;
      endpoint->identity = *DeviceIdentity::new_random();
      std::vector<std::uint8_t> bytes(32);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
      EXPECT_TRUE(endpoint->identity->set_seed_and_pins(base64::encode(bytes), ""));
      endpoint->manager = RpcE2eeManager::create(endpoint->identity, loop.clock());
    }
  }

  Endpoint& a() { return a_; }
  Endpoint& b() { return b_; }
  Endpoint& at(const Uuid& id) { return id == kA ? a_ : b_; }

  // Drops, changes or copies each message before delivery; returns the messages to deliver.
  std::function<std::vector<Message>(Message)> filter = [](Message m) { return std::vector<Message>{m}; };
  std::vector<Message> carried;

  SignalingSend sender(const Uuid& from) {
    return [this, from](PeerRpcCall call) {
      queue_.push_back({false, from, call.target, call.request_id, call.method, false, call.payload_json});
      return open;
    };
  }
  bool open = true;

  void reply(const Uuid& from, const Uuid& to, std::string request_id, bool ok, std::string payload) {
    queue_.push_back({true, from, to, std::move(request_id), "", ok, std::move(payload)});
  }

  // The application's call from `from` to `to`, through the end-to-end road.
  void call(const Uuid& from, const Uuid& to, std::string request_id, std::string method, std::string payload,
            bool retried = false) {
    loop_.spawn(call_task(this, from, to, std::move(request_id), std::move(method), std::move(payload), retried));
  }

  // Delivers until nothing moves any more.
  void pump() {
    loop_.run_ready();
    while (!queue_.empty()) {
      Message m = std::move(queue_.front());
      queue_.pop_front();
      carried.push_back(m);
      for (auto& delivered : filter(std::move(m))) deliver(std::move(delivered));
      loop_.run_ready();
    }
  }

 private:
  static boost::asio::awaitable<void> call_task(Relay* relay, Uuid from, Uuid to, std::string request_id,
                                                std::string method, std::string payload, bool retried) {
    Endpoint& e = relay->at(from);
    auto channel = co_await e.manager->ensure_channel(from, to, relay->sender(from), retried);
    if (!channel) {
      e.results.insert_or_assign(request_id, std::unexpected(channel.error()));
      co_return;
    }
    auto envelope = e.manager->try_encrypt_request(from, to, request_id, method, payload, retried);
    if (!envelope || !*envelope) {
      e.results.insert_or_assign(request_id, fail("端到端加密通道尚未就绪，请重试"));
      co_return;
    }
    relay->queue_.push_back({false, from, to, request_id, std::string(kRpcMethod), false, **envelope});
  }

  void deliver(Message m) {
    Endpoint& e = at(m.to);
    if (!m.is_reply) {
      if (m.method == kKxMethod) {
        auto answer = e.manager->handle_kx_init(m.from, e.id, m.payload);
        if (answer) {
          if (answer->newly_pinned) e.pinned.push_back(*answer->newly_pinned);
          reply(e.id, m.from, m.request_id, true, answer->resp_json);
        } else {
          reply(e.id, m.from, m.request_id, false, R"({"error":")" + answer.error().message + "\"}");
        }
      } else if (m.method == kRpcMethod) {
        answer_request(e, m);
      } else {
        reply(e.id, m.from, m.request_id, false, R"({"error":"端到端安全校验失败：请将两端 ZVRemote 更新至最新版本"})");
      }
      return;
    }
    if (m.request_id.starts_with(kKxRequestPrefix)) {
      auto outcome = e.manager->handle_kx_reply(m.from, m.request_id, m.ok, m.payload);
      if (auto* done = std::get_if<kx_outcome::Completed>(&outcome); done && done->newly_pinned) {
        e.pinned.push_back(*done->newly_pinned);
      }
      return;
    }
    auto outcome = e.manager->decrypt_reply(m.from, e.id, m.request_id, m.ok, m.payload);
    if (auto* d = std::get_if<reply_outcome::Decrypted>(&outcome)) {
      e.results.insert_or_assign(m.request_id, std::pair{d->ok, d->payload});
    } else if (auto* p = std::get_if<reply_outcome::Plain>(&outcome)) {
      e.results.insert_or_assign(m.request_id, std::pair{false, p->payload});
    } else if (auto* r = std::get_if<reply_outcome::Rekey>(&outcome)) {
      e.manager->remove_channel(r->call.peer, r->call.kx_id);
      call(e.id, r->call.peer, m.request_id, r->call.method, r->call.payload, true);
    } else {
      e.results.insert_or_assign(m.request_id, fail(std::get<reply_outcome::Failed>(outcome).error));
    }
  }

  void answer_request(Endpoint& e, const Message& m) {
    auto outcome = e.manager->decrypt_request(m.from, e.id, m.request_id, m.payload);
    std::optional<E2eeRpcInnerReply> answer;
    if (auto* d = std::get_if<request_outcome::Decrypted>(&outcome)) {
      e.app_calls.push_back(d->method);
      answer = E2eeRpcInnerReply{true, R"({"echo":")" + d->method + "\"}"};
    } else if (auto* r = std::get_if<request_outcome::Repeated>(&outcome)) {
      answer = r->reply;
    } else if (std::holds_alternative<request_outcome::NoChannel>(outcome)) {
      reply(e.id, m.from, m.request_id, false, std::string(kRekeyPayload));
    } else {
      reply(e.id, m.from, m.request_id, false,
            R"({"error":")" + std::get<request_outcome::Failed>(outcome).error + "\"}");
    }
    if (!answer) return;
    auto sealed = e.manager->try_encrypt_reply(e.id, m.from, m.request_id, answer->ok, answer->p);
    ASSERT_TRUE(sealed && *sealed);
    reply(e.id, m.from, m.request_id, true, **sealed);
  }

  runtime::TestLoop& loop_;
  Endpoint a_;
  Endpoint b_;
  std::deque<Message> queue_;
};

class E2eeRelayTest : public ::testing::Test {
 protected:
  std::size_t count(std::string_view method) const {
    return static_cast<std::size_t>(std::count_if(relay_.carried.begin(), relay_.carried.end(), [&](const Message& m) {
      return !m.is_reply && m.method == method;
    }));
  }
  const Result<std::pair<bool, std::string>>* result(Endpoint& e, const std::string& id) {
    auto it = e.results.find(id);
    return it == e.results.end() ? nullptr : &it->second;
  }

  runtime::TestLoop loop_;
  Relay relay_{loop_};
};

TEST_F(E2eeRelayTest, CallsAgreeOneChannelAndPinBothKeys) {
  relay_.call(kA, kB, "r1", "fs.list", R"({"path":"/"})");
  relay_.call(kA, kB, "r2", "diag.info", "{}");
  relay_.pump();
  EXPECT_EQ(count(kKxMethod), 1u);
  EXPECT_EQ(count(kRpcMethod), 2u);
  for (const char* id : {"r1", "r2"}) {
    auto* r = result(relay_.a(), id);
    ASSERT_TRUE(r && *r) << id;
    EXPECT_TRUE((*r)->first);
  }
  EXPECT_EQ(result(relay_.a(), "r1")->value().second, R"({"echo":"fs.list"})");
  EXPECT_EQ(relay_.b().app_calls, (std::vector<std::string>{"fs.list", "diag.info"}));
  EXPECT_EQ(relay_.a().pinned, std::vector<std::string>{relay_.b().identity->public_key_b64()});
  EXPECT_EQ(relay_.b().pinned, std::vector<std::string>{relay_.a().identity->public_key_b64()});
  // The responder calls back on the same channel, without an exchange of its own.
  relay_.call(kB, kA, "r3", "screen.lock_state", "{}");
  relay_.pump();
  ASSERT_TRUE(result(relay_.b(), "r3") && *result(relay_.b(), "r3"));
  EXPECT_EQ(count(kKxMethod), 1u);
}

TEST_F(E2eeRelayTest, UnansweredExchangeTimesOutAndALateReplyIsNotPending) {
  std::vector<Message> held;
  relay_.filter = [&](Message m) {
    if (m.is_reply && m.request_id.starts_with(kKxRequestPrefix)) {
      held.push_back(m);
      return std::vector<Message>{};
    }
    return std::vector<Message>{m};
  };
  relay_.call(kA, kB, "r1", "fs.list", "{}");
  relay_.pump();
  loop_.advance(5999ms);
  EXPECT_FALSE(result(relay_.a(), "r1"));
  loop_.advance(1ms);
  ASSERT_TRUE(result(relay_.a(), "r1"));
  EXPECT_EQ(result(relay_.a(), "r1")->error().message, kTimeoutText);
  ASSERT_EQ(held.size(), 1u);
  auto late = relay_.a().manager->handle_kx_reply(kB, held[0].request_id, true, held[0].payload);
  EXPECT_TRUE(std::holds_alternative<kx_outcome::NotPending>(late));
  EXPECT_FALSE(relay_.a().manager->latest_channel(kB));
}

TEST_F(E2eeRelayTest, ClosedSignalingAndClearedPeerEndTheWaitAtOnce) {
  relay_.open = false;
  relay_.call(kA, kB, "r1", "fs.list", "{}");
  loop_.run_ready();
  EXPECT_EQ(result(relay_.a(), "r1")->error().message, "信令尚未连接");

  relay_.open = true;
  relay_.filter = [](Message) { return std::vector<Message>{}; };
  relay_.call(kA, kB, "r2", "fs.list", "{}");
  relay_.pump();
  relay_.a().manager->clear_peer(kB);
  loop_.run_ready();
  ASSERT_TRUE(result(relay_.a(), "r2"));
  EXPECT_EQ(result(relay_.a(), "r2")->error().message, "对端密钥已重置");
}

TEST_F(E2eeRelayTest, TamperedAndReplayedCallsAreRefused) {
  for (bool replay : {false, true}) {
    SCOPED_TRACE(replay);
    relay_.filter = [&](Message m) {
      if (m.is_reply || m.method != kRpcMethod) return std::vector<Message>{m};
      if (replay) return std::vector<Message>{m, m};
      auto at = m.payload.find("\"ct\":\"") + 8;
      m.payload[at] = m.payload[at] == 'A' ? 'B' : 'A';
      return std::vector<Message>{m};
    };
    const std::string id = replay ? "replayed" : "tampered";
    relay_.call(kA, kB, id, "power.action", "{}");
    relay_.pump();
    ASSERT_TRUE(result(relay_.a(), id));
  }
  EXPECT_EQ(result(relay_.a(), "tampered")->value().second,
            R"({"error":"端到端加密校验失败：数据完整性或来源验证未通过"})");
  // The replayed copy was refused, and its refusal does not displace the genuine reply.
  EXPECT_EQ(relay_.b().app_calls, std::vector<std::string>{"power.action"});
}

TEST_F(E2eeRelayTest, PeerThatLostItsKeysAsksForARekeyAndTheCallRunsOnce) {
  relay_.call(kA, kB, "r1", "fs.list", "{}");
  relay_.pump();
  relay_.b().manager = RpcE2eeManager::create(relay_.b().identity, loop_.clock());  // B restarted
  relay_.b().app_calls.clear();
  relay_.call(kA, kB, "r2", "term.exec", "{}");
  relay_.pump();
  ASSERT_TRUE(result(relay_.a(), "r2") && *result(relay_.a(), "r2"));
  EXPECT_EQ(result(relay_.a(), "r2")->value().second, R"({"echo":"term.exec"})");
  EXPECT_EQ(relay_.b().app_calls, std::vector<std::string>{"term.exec"});
  EXPECT_EQ(count(kKxMethod), 2u);
}

TEST_F(E2eeRelayTest, ForgedRekeyAfterALostReplyDoesNotRunTheCallTwice) {
  relay_.call(kA, kB, "r0", "diag.info", "{}");
  relay_.pump();
  bool forged = false;
  relay_.filter = [&](Message m) {
    if (m.is_reply && m.request_id == "r1" && !forged) {
      forged = true;  // the relay swallows the genuine reply and answers with an unauthenticated rekey
      m.ok = false;
      m.payload = std::string(kRekeyPayload);
    }
    return std::vector<Message>{m};
  };
  relay_.call(kA, kB, "r1", "power.action", R"({"action":"restart"})");
  relay_.pump();
  EXPECT_TRUE(forged);
  ASSERT_TRUE(result(relay_.a(), "r1") && *result(relay_.a(), "r1"));
  EXPECT_EQ(result(relay_.a(), "r1")->value().second, R"({"echo":"power.action"})");
  EXPECT_EQ(relay_.b().app_calls, (std::vector<std::string>{"diag.info", "power.action"}));
}

TEST_F(E2eeRelayTest, RepeatWhileTheFirstRunsIsAnsweredOnceOnTheNewestChannel) {
  relay_.call(kA, kB, "r0", "diag.info", "{}");
  relay_.pump();
  auto& a = *relay_.a().manager;
  auto& b = *relay_.b().manager;
  auto first = *a.try_encrypt_request(kA, kB, "r1", "fs.list", "{}", false);
  ASSERT_TRUE(std::holds_alternative<request_outcome::Decrypted>(b.decrypt_request(kA, kB, "r1", *first)));
  auto again = *a.try_encrypt_request(kA, kB, "r1", "fs.list", "{}", true);
  auto repeat = b.decrypt_request(kA, kB, "r1", *again);
  ASSERT_TRUE(std::holds_alternative<request_outcome::Repeated>(repeat));
  EXPECT_FALSE(std::get<request_outcome::Repeated>(repeat).reply);
  auto sealed = *b.try_encrypt_reply(kB, kA, "r1", true, "{}");
  auto opened = a.decrypt_reply(kB, kA, "r1", true, *sealed);
  ASSERT_TRUE(std::holds_alternative<reply_outcome::Decrypted>(opened));
}

TEST_F(E2eeRelayTest, ReplyGoesBackOnTheChannelItsRequestCameOn) {
  relay_.call(kA, kB, "r0", "diag.info", "{}");
  relay_.pump();
  auto& a = *relay_.a().manager;
  auto& b = *relay_.b().manager;
  const Uuid old_kx = a.latest_channel(kB)->kx_id();
  auto request = *a.try_encrypt_request(kA, kB, "r1", "fs.list", "{}", false);
  ASSERT_TRUE(std::holds_alternative<request_outcome::Decrypted>(b.decrypt_request(kA, kB, "r1", *request)));
  a.remove_channel(kB, old_kx);  // A agrees a newer channel; B still holds both
  relay_.call(kA, kB, "r2", "diag.info", "{}");
  relay_.pump();
  EXPECT_NE(b.latest_channel(kA)->kx_id(), old_kx);
  auto sealed = *b.try_encrypt_reply(kB, kA, "r1", true, "{}");
  EXPECT_NE(sealed->find(old_kx.to_string()), std::string::npos);
}

TEST_F(E2eeRelayTest, ChannelListKeepsTheFourNewest) {
  std::vector<Uuid> kx_ids;
  for (int i = 0; i < 5; ++i) {
    relay_.call(kA, kB, "r" + std::to_string(i), "diag.info", "{}");
    relay_.pump();
    kx_ids.push_back(relay_.a().manager->latest_channel(kB)->kx_id());
    relay_.a().manager->remove_channel(kB, kx_ids.back());  // forces a new exchange next time
  }
  auto& b = *relay_.b().manager;
  EXPECT_FALSE(b.channel_by_kx_id(kA, kx_ids[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(b.channel_by_kx_id(kA, kx_ids[i]));
  EXPECT_EQ(b.latest_channel(kA)->kx_id(), kx_ids[4]);
}

TEST_F(E2eeRelayTest, KeyExchangeFailureTable) {
  auto& a = *relay_.a().manager;
  auto& b = *relay_.b().manager;
  auto start = [&] { return *a.start_kx_init(kA, kB, KxWaiter::create()); };
  auto good_resp = [&](const std::string& init) { return b.handle_kx_init(kA, kB, init)->resp_json; };
  struct Case {
    const char* name;
    std::function<KxReplyOutcome(const std::string& id, const std::string& init)> reply;
    std::string_view error;
  };
  const Case cases[] = {
      {"another sender", [&](auto& id, auto& init) { return a.handle_kx_reply(kA, id, true, good_resp(init)); },
       "端到端安全握手来源设备不匹配"},
      {"unknown method", [&](auto& id, auto&) { return a.handle_kx_reply(kB, id, false, R"({"error":"Unsupported RPC method: __zv.e2ee.kx"})"); },
       "对端 ZVRemote 版本过旧，不支持端到端加密通道，请将两端更新至最新版本"},
      {"refused without text", [&](auto& id, auto&) { return a.handle_kx_reply(kB, id, false, "null"); },
       "端到端安全握手被对端拒绝"},
      {"refused with text", [&](auto& id, auto&) { return a.handle_kx_reply(kB, id, false, R"({"error":"忙"})"); },
       "忙"},
      {"not a response", [&](auto& id, auto&) { return a.handle_kx_reply(kB, id, true, "{}"); },
       "对端 ZVRemote 版本过旧或握手响应无效，请将两端更新至最新版本"},
      {"other kx_id, valid signature",
       [&](auto& id, auto&) {
         auto other = start();
         return a.handle_kx_reply(kB, id, true, good_resp(other.second));
       },
       "端到端安全握手会话 ID 不匹配"},
      {"responder key unusable",
       [&](auto& id, auto& init) {
         auto resp = *read_kx_message(good_resp(init));
         resp.x25519_pub = base64::encode(std::vector<std::uint8_t>(31, 1));
         return a.handle_kx_reply(kB, id, true, write_kx_message(resp));
       },
       "对端 X25519 响应公钥无效"},
      {"responder key replaced",
       [&](auto& id, auto& init) {
         auto resp = *read_kx_message(good_resp(init));
         resp.x25519_pub = base64::encode(std::vector<std::uint8_t>(32, 9));
         return a.handle_kx_reply(kB, id, true, write_kx_message(resp));
       },
       "端到端安全校验失败：设备身份签名验证不通过"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [id, init] = start();
    auto outcome = c.reply(id, init);
    ASSERT_TRUE(std::holds_alternative<kx_outcome::Failed>(outcome));
    EXPECT_EQ(std::get<kx_outcome::Failed>(outcome).error, c.error);
    EXPECT_FALSE(a.latest_channel(kB));
    EXPECT_TRUE(std::holds_alternative<kx_outcome::NotPending>(a.handle_kx_reply(kB, id, true, "{}")));
  }

  auto [id, init] = start();
  auto parsed = *read_kx_message(init);
  const std::string kx = R"("kx_id":")" + parsed.kx_id.to_string() + "\"";
  struct InitCase {
    std::string text;
    std::string_view error;
  };
  const auto channel_before = b.latest_channel(kA);
  const InitCase init_cases[] = {
      {R"({"v":2,)" + kx + R"(,"x25519_pub":"","signer_pubkey":"","sig":""})", "不支持的端到端安全协议版本，请升级客户端"},
      {R"({"v":300,)" + kx + R"(,"x25519_pub":"","signer_pubkey":"","sig":""})", "端到端安全握手格式无效"},
      {R"({"v":1,)" + kx + R"(,"x25519_pub":"@@@@","signer_pubkey":"","sig":""})", "对端 X25519 公钥编码无效"},
      {R"({"v":1,)" + kx + R"(,"x25519_pub":"AAAA","signer_pubkey":"","sig":""})", "对端 X25519 公钥长度无效"},
      {R"({"v":1,)" + kx + R"(,"x25519_pub":")" + parsed.x25519_pub + R"(","signer_pubkey":"","sig":""})",
       "端到端安全校验失败：对端未携带设备身份签名（请升级两端客户端）"},
  };
  for (const auto& c : init_cases) {
    auto answer = b.handle_kx_init(kA, kB, c.text);
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error().message, c.error);
  }
  // The init as signed, but claimed by the other device, fails the signature.
  EXPECT_EQ(b.handle_kx_init(kB, kA, init).error().message, "端到端安全校验失败：设备身份签名验证不通过");
  EXPECT_EQ(b.latest_channel(kA), channel_before);
}

TEST_F(E2eeRelayTest, ReplyDecryptTable) {
  relay_.call(kA, kB, "r0", "diag.info", "{}");
  relay_.pump();
  auto& a = *relay_.a().manager;
  ASSERT_TRUE(a.try_encrypt_request(kA, kB, "once", "fs.list", "{}", false));
  ASSERT_TRUE(a.try_encrypt_request(kA, kB, "twice", "fs.list", "{}", true));
  struct Case {
    std::string id;
    bool ok;
    std::string payload;
    std::string_view failed;  // empty: passed through as Plain (or Rekey when `rekey`)
    bool rekey = false;
  };
  const Case cases[] = {
      {"r9", true, R"({"files":[]})", "端到端安全校验失败：收到未加密的远程响应，已拦截"},
      {"r9", false, R"({"error":"对方电脑当前已关闭「允许远控」开关"})", ""},
      {"unknown", false, R"({"e2ee_rekey":true})", "端到端安全通道重新协商失败，请重试"},
      {"twice", false, R"({"e2ee_rekey":true})", "端到端安全通道重新协商失败，请重试"},
      {"once", false, R"({"e2ee_rekey":true})", "", true},
      {"r9", false, R"({"v":1,"kx_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37","seq":1,"ct":""})",
       "端到端加密响应对应的安全通道不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto outcome = a.decrypt_reply(kB, kA, c.id, c.ok, c.payload);
    if (!c.failed.empty()) {
      ASSERT_TRUE(std::holds_alternative<reply_outcome::Failed>(outcome));
      EXPECT_EQ(std::get<reply_outcome::Failed>(outcome).error, c.failed);
    } else if (c.rekey) {
      ASSERT_TRUE(std::holds_alternative<reply_outcome::Rekey>(outcome));
      EXPECT_EQ(std::get<reply_outcome::Rekey>(outcome).call.method, "fs.list");
    } else {
      ASSERT_TRUE(std::holds_alternative<reply_outcome::Plain>(outcome));
      EXPECT_EQ(std::get<reply_outcome::Plain>(outcome).payload, c.payload);
    }
  }
}

TEST_F(E2eeRelayTest, SimultaneousExchangesLeaveTwoChannelsOnEachSide) {
  relay_.call(kA, kB, "a1", "diag.info", "{}");
  relay_.call(kB, kA, "b1", "diag.info", "{}");
  relay_.pump();
  EXPECT_EQ(count(kKxMethod), 2u);
  ASSERT_TRUE(result(relay_.a(), "a1") && *result(relay_.a(), "a1"));
  ASSERT_TRUE(result(relay_.b(), "b1") && *result(relay_.b(), "b1"));
  relay_.call(kA, kB, "a2", "diag.info", "{}");
  relay_.call(kB, kA, "b2", "diag.info", "{}");
  relay_.pump();
  EXPECT_TRUE(result(relay_.a(), "a2") && *result(relay_.a(), "a2"));
  EXPECT_TRUE(result(relay_.b(), "b2") && *result(relay_.b(), "b2"));
  EXPECT_EQ(count(kKxMethod), 2u);
}

// B's exchange reaches A, and A calls at once: its first call reaches B before A's answer does, the second after
// it. Sealed on the channel A had only answered, the first got a rekey that took the channel from A while B sealed
// the second's reply on it ("端到端加密响应对应的安全通道不存在"). Every call is served, and each runs once.
TEST_F(E2eeRelayTest, CallsMadeRightAfterAnsweringThePeersExchangeAreServed) {
  std::optional<Message> answer;
  bool overtaken = false;
  relay_.filter = [&](Message m) {
    if (m.is_reply && m.from == kA && m.request_id.starts_with(kKxRequestPrefix) && !answer) {
      answer = m;  // still on its way to B
      return std::vector<Message>{};
    }
    if (!m.is_reply && m.request_id == "a1" && answer && !overtaken) {
      overtaken = true;
      return std::vector<Message>{m, *answer};
    }
    return std::vector<Message>{m};
  };
  relay_.call(kB, kA, "b1", "diag.info", "{}");
  relay_.pump();
  ASSERT_TRUE(answer);
  relay_.call(kA, kB, "a1", "term.exec", "{}");
  relay_.call(kA, kB, "a2", "term.exec", "{}");
  relay_.pump();
  EXPECT_TRUE(overtaken);
  for (auto [e, id] : {std::pair{&relay_.a(), "a1"}, std::pair{&relay_.a(), "a2"}, std::pair{&relay_.b(), "b1"}}) {
    SCOPED_TRACE(id);
    auto* r = result(*e, id);
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r) << r->error().message;
    EXPECT_TRUE((*r)->first) << (*r)->second;
  }
  EXPECT_EQ(relay_.b().app_calls, (std::vector<std::string>{"term.exec", "term.exec"}));
  EXPECT_EQ(relay_.a().app_calls, std::vector<std::string>{"diag.info"});
}

// After exchanges that crossed, each side holds two channels; when B then loses its keys (its program started
// again), A's call is resent on a channel agreed anew, not on the other channel B's earlier run held.
TEST_F(E2eeRelayTest, ARekeyAfterCrossedExchangesAgreesANewChannel) {
  for (const char* round : {"1", "2"}) {
    relay_.call(kA, kB, std::string("a") + round, "diag.info", "{}");
    relay_.call(kB, kA, std::string("b") + round, "diag.info", "{}");
    relay_.pump();
  }
  ASSERT_EQ(count(kKxMethod), 2u);
  relay_.b().manager = RpcE2eeManager::create(relay_.b().identity, loop_.clock());
  relay_.b().app_calls.clear();
  relay_.call(kA, kB, "a3", "term.exec", "{}");
  relay_.pump();
  auto* r = result(relay_.a(), "a3");
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << r->error().message;
  EXPECT_EQ((*r)->second, R"({"echo":"term.exec"})");
  EXPECT_EQ(relay_.b().app_calls, std::vector<std::string>{"term.exec"});
  EXPECT_EQ(count(kKxMethod), 3u);
}

// Faults of the server that used to leave the two sides with different keys under one kx_id, so that every call
// failed until a restart. Each case makes its fault, then A calls B until a call succeeds; calls in both
// directions work from then on.
TEST(E2eeServerFaults, DoNotBreakSealedCallsForGood) {
  struct Case {
    const char* name;
    std::function<void(Relay&)> fault;
    int failed_calls;  // before one succeeds
  };
  const Case cases[] = {
      {"key-exchange request delivered twice",
       [](Relay& relay) {
         relay.filter = [](Message m) {
           if (!m.is_reply && m.method == kKxMethod) return std::vector<Message>{m, m};
           return std::vector<Message>{m};
         };
       },
       0},
      {"the responder's keys out of step",
       [](Relay& relay) {
         relay.call(kA, kB, "warm-up", "diag.info", "{}");
         relay.pump();
         auto& b = *relay.b().manager;
         const Uuid kx_id = b.latest_channel(kA)->kx_id();
         b.remove_channel(kA, kx_id);
         b.insert_channel(kA, *RpcCipherChannel::derive(crypto::Bytes32{7}, KxContext{kx_id, kA, kB, "a", "b"}, false));
       },
       static_cast<int>(RpcCipherChannel::kMaxFailedOpens)},
  };
  auto succeeded = [](Endpoint& e, const std::string& id) {
    auto it = e.results.find(id);
    return it != e.results.end() && it->second && it->second->first;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::TestLoop loop;
    Relay relay(loop);
    c.fault(relay);
    int failed = 0;
    for (int i = 0; i < 8; ++i) {
      const std::string id = "a" + std::to_string(i);
      relay.call(kA, kB, id, "fs.list", "{}");
      relay.pump();
      ASSERT_TRUE(relay.a().results.contains(id));
      if (succeeded(relay.a(), id)) break;
      ++failed;
    }
    EXPECT_EQ(failed, c.failed_calls);
    relay.call(kB, kA, "b1", "diag.info", "{}");
    relay.call(kA, kB, "a-last", "diag.info", "{}");
    relay.pump();
    EXPECT_TRUE(succeeded(relay.b(), "b1"));
    EXPECT_TRUE(succeeded(relay.a(), "a-last"));
  }
}

// One manager answering two callers that happen to use the same request id: each caller's call keeps its own
// record, so each reply goes on its caller's channel and each repeat is answered, not run again.
TEST_F(E2eeRelayTest, RequestRecordsAreKeptPerSender) {
  const Uuid kC = *Uuid::parse("cccccccc-dddd-4eee-8fff-000000000000");
  auto identity_c = *DeviceIdentity::new_random();
  auto c = RpcE2eeManager::create(identity_c, loop_.clock());
  auto& a = *relay_.a().manager;
  auto& b = *relay_.b().manager;
  auto agree = [&](RpcE2eeManager& initiator, const Uuid& from) {
    auto [id, init] = *initiator.start_kx_init(from, kB, KxWaiter::create());
    auto answer = b.handle_kx_init(from, kB, init);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<kx_outcome::Completed>(initiator.handle_kx_reply(kB, id, true, answer->resp_json)));
  };
  agree(a, kA);
  agree(*c, kC);
  auto from_a = *a.try_encrypt_request(kA, kB, "r1", "fs.list", "{}", false);
  auto from_c = *c->try_encrypt_request(kC, kB, "r1", "diag.info", "{}", false);
  ASSERT_TRUE(std::holds_alternative<request_outcome::Decrypted>(b.decrypt_request(kA, kB, "r1", *from_a)));
  ASSERT_TRUE(std::holds_alternative<request_outcome::Decrypted>(b.decrypt_request(kC, kB, "r1", *from_c)));
  auto to_a = *b.try_encrypt_reply(kB, kA, "r1", true, R"({"for":"a"})");
  auto to_c = *b.try_encrypt_reply(kB, kC, "r1", true, R"({"for":"c"})");
  EXPECT_TRUE(std::holds_alternative<reply_outcome::Decrypted>(a.decrypt_reply(kB, kA, "r1", true, *to_a)));
  EXPECT_TRUE(std::holds_alternative<reply_outcome::Decrypted>(c->decrypt_reply(kB, kC, "r1", true, *to_c)));
  // Both calls count as answered: a repeat of either gets its own answer.
  auto again_a = *a.try_encrypt_request(kA, kB, "r1", "fs.list", "{}", true);
  auto again_c = *c->try_encrypt_request(kC, kB, "r1", "diag.info", "{}", true);
  for (auto [sender, envelope, want] : {std::tuple{kA, &again_a, R"({"for":"a"})"}, std::tuple{kC, &again_c, R"({"for":"c"})"}}) {
    auto repeat = b.decrypt_request(sender, kB, "r1", **envelope);
    ASSERT_TRUE(std::holds_alternative<request_outcome::Repeated>(repeat));
    ASSERT_TRUE(std::get<request_outcome::Repeated>(repeat).reply);
    EXPECT_EQ(std::get<request_outcome::Repeated>(repeat).reply->p, want);
  }
}

}  // namespace
}  // namespace zv::e2ee
