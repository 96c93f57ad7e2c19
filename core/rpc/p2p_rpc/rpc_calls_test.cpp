#include "core/rpc/p2p_rpc/rpc_calls.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/rpc/p2p_rpc/memory_data_channel.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::p2p_rpc {
namespace {

const Uuid kHostDevice = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kClientDevice = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const Uuid kStranger = *Uuid::parse("99999999-2222-4333-8444-555555555555");

// Parameters, not lambda captures: the coroutine frame outlives the lambda object.
boost::asio::awaitable<void> send_into(DataChannel* channel, P2pRpcFrame frame, runtime::Clock* clock,
                                       std::optional<Status>* out) {
  *out = co_await send_frame(*channel, frame, *clock);
}

struct Recorder : RpcEventSink {
  struct Call {
    std::string from;
    std::string request_id;
    std::string method;  // empty for a result
    bool ok = false;
    std::string payload;
  };
  std::vector<Call> calls;
  void on_peer_rpc_request(std::string_view from, std::string_view, std::string_view request_id,
                           std::string_view method, std::string_view payload) override {
    calls.push_back({std::string(from), std::string(request_id), std::string(method), false, std::string(payload)});
  }
  void on_peer_rpc_result(std::string_view from, std::string_view request_id, bool ok,
                          std::string_view payload) override {
    calls.push_back({std::string(from), std::string(request_id), "", ok, std::string(payload)});
  }
};

TEST(PassiveEventMethods, ExactlyTheFourNotices) {
  for (const char* m : {"screen.lock_state", "live_activity.update", "window.state_changed", "settings.voice_updated"}) {
    EXPECT_TRUE(is_passive_event_method(m)) << m;
  }
  for (const char* m : {"", "Screen.lock_state", "screen.lock_state ", "files.list"}) {
    EXPECT_FALSE(is_passive_event_method(m)) << m;
  }
}

class RpcCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [host, client] = MemoryDataChannel::pair("zv-rpc");
    host_ = host;
    client_ = client;
  }

  // Attaches both ends: the host's with a guard, the client's without one.
  void attach(bool guard_value) {
    guard_ = std::make_shared<std::atomic<bool>>(guard_value);
    attach_rpc_dc_handlers({host_, host_events_, kClientDevice, activity_, guard_, loop_.executor(), loop_.clock()});
    attach_rpc_dc_handlers({client_, client_events_, kHostDevice, nullptr, nullptr, loop_.executor(), loop_.clock()});
  }

  Status send(MemoryDataChannel& channel, P2pRpcFrame frame) {
    std::optional<Status> result;
    loop_.spawn(send_into(&channel, std::move(frame), loop_.clock().get(), &result));
    loop_.run_ready();
    EXPECT_TRUE(result.has_value());
    return result.value_or(fail("send did not complete"));
  }

  runtime::TestLoop loop_;
  std::shared_ptr<MemoryDataChannel> host_;
  std::shared_ptr<MemoryDataChannel> client_;
  std::shared_ptr<Recorder> host_events_ = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> client_events_ = std::make_shared<Recorder>();
  std::shared_ptr<std::atomic<std::uint64_t>> activity_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> guard_;
};

TEST_F(RpcCallsTest, RemoteControlGateAndSenderCheck) {
  attach(false);
  struct Case {
    const char* name;
    P2pRpcFrame frame;
    bool reaches_host_app;
    bool refused;
  };
  const Case cases[] = {
      {"passive event", RpcRequest{kClientDevice, "c", "r1", "window.state_changed", "{}"}, true, false},
      {"other method", RpcRequest{kClientDevice, "c", "r2", "fs.list", "{}"}, false, true},
      {"passive name in another case", RpcRequest{kClientDevice, "c", "r3", "Screen.lock_state", "{}"}, false, true},
      {"reply passes the gate", RpcReply{kClientDevice, "r4", true, "{}"}, true, false},
      {"request claiming another device", RpcRequest{kStranger, "c", "r5", "window.state_changed", "{}"}, false,
       false},
      {"reply claiming another device", RpcReply{kStranger, "r6", true, "{}"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_events_->calls.clear();
    client_events_->calls.clear();
    ASSERT_TRUE(send(*client_, c.frame));
    loop_.run_ready();
    EXPECT_EQ(host_events_->calls.size(), c.reaches_host_app ? 1u : 0u);
    if (c.reaches_host_app) {
      EXPECT_EQ(host_events_->calls[0].from, kClientDevice.to_string());
    }
    ASSERT_EQ(client_events_->calls.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      // The refusal carries the nil sender id; the client attributes it to its authenticated peer.
      const auto& refusal = client_events_->calls[0];
      EXPECT_EQ(refusal.from, kHostDevice.to_string());
      EXPECT_EQ(refusal.request_id, std::visit([](const auto& f) { return f.request_id; }, c.frame));
      EXPECT_FALSE(refusal.ok);
      EXPECT_EQ(refusal.payload, kRemoteControlOffPayload);
      EXPECT_EQ(kRemoteControlOffPayload.size(), 63u);
    }
  }
  guard_->store(true);
  ASSERT_TRUE(send(*client_, RpcRequest{kClientDevice, "c", "r7", "fs.list", "{}"}));
  loop_.run_ready();
  ASSERT_EQ(host_events_->calls.size(), 1u);
  EXPECT_EQ(host_events_->calls[0].method, "fs.list");
}

TEST_F(RpcCallsTest, WithoutAGuardEveryRequestReachesTheApplication) {
  attach(false);
  ASSERT_TRUE(send(*host_, RpcRequest{kHostDevice, "h", "r1", "fs.list", "{}"}));
  loop_.run_ready();
  ASSERT_EQ(client_events_->calls.size(), 1u);
  EXPECT_EQ(client_events_->calls[0].method, "fs.list");
}

TEST_F(RpcCallsTest, EveryMessageUpdatesLastActivity) {
  attach(true);
  loop_.clock()->advance(std::chrono::milliseconds(5));
  host_->deliver({0x79, 0x02, 1});
  EXPECT_EQ(activity_->load(), static_cast<std::uint64_t>(loop_.clock()->wall_millis()));
  EXPECT_TRUE(host_events_->calls.empty());
}

TEST_F(RpcCallsTest, SendRefusesAChannelThatIsNotOpen) {
  attach(true);
  client_->set_state(DataChannelState::Connecting);
  auto result = send(*client_, RpcRequest{kClientDevice, "c", "r", "fs.list", "{}"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "p2p rpc data channel not open");
  EXPECT_EQ(client_->sent_count(), 0u);
}

TEST_F(RpcCallsTest, BackpressureChecksBeforeEveryChunk) {
  attach(true);
  // A request whose JSON text is exactly 1,048,577 bytes: 33 chunks.
  RpcRequest request{kClientDevice, "c", "r", "fs.upload_chunk", ""};
  const std::size_t base = write_rpc_frame(request).size();
  request.payload_json.assign(1048577 - base, 'a');
  ASSERT_EQ(write_rpc_frame(request).size(), 1048577u);

  client_->on_send([this](std::span<const std::uint8_t>) { client_->set_buffered_amount(kHighWaterMark + 1); });
  std::optional<Status> result;
  loop_.spawn(send_into(client_.get(), request, loop_.clock().get(), &result));
  loop_.run_ready();
  for (std::size_t sent = 1; sent < 33; ++sent) {
    ASSERT_EQ(client_->sent_count(), sent);
    loop_.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(client_->sent_count(), sent);  // still above the mark
    client_->set_buffered_amount(kHighWaterMark);  // exactly at the mark is low enough
    loop_.advance(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(client_->sent_count(), 33u);
  loop_.run_ready();
  ASSERT_EQ(host_events_->calls.size(), 1u);
  EXPECT_EQ(host_events_->calls[0].payload.size(), request.payload_json.size());
}

TEST_F(RpcCallsTest, BackpressureStallsAfterTheBudgetOrWhenTheChannelCloses) {
  attach(true);
  for (bool close_while_waiting : {false, true}) {
    SCOPED_TRACE(close_while_waiting);
    client_->set_state(DataChannelState::Open);
    client_->set_buffered_amount(kHighWaterMark + 1);
    std::optional<Status> result;
    loop_.spawn(send_into(client_.get(), RpcRequest{kClientDevice, "c", "r", "fs.list", "{}"}, loop_.clock().get(), &result));
    loop_.run_ready();
    if (close_while_waiting) {
      loop_.advance(std::chrono::milliseconds(100));
      EXPECT_FALSE(result);
      client_->set_state(DataChannelState::Closing);
      loop_.advance(std::chrono::milliseconds(2));
    } else {
      loop_.advance(std::chrono::milliseconds(4998));
      EXPECT_FALSE(result);
      loop_.advance(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message, "p2p rpc backpressure stall");
  }
  EXPECT_EQ(client_->sent_count(), 0u);
}

TEST_F(RpcCallsTest, SendErrorsAreTheResult) {
  attach(true);
  client_->fail_next_send("sctp: queue full");
  auto result = send(*client_, RpcRequest{kClientDevice, "c", "r", "fs.list", "{}"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "sctp: queue full");
  auto empty_name = send(*client_, RpcRequest{kClientDevice, "", "", "", ""});
  EXPECT_TRUE(empty_name);
}

}  // namespace
}  // namespace zv::p2p_rpc
