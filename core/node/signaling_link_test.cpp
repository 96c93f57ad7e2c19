#include "core/node/signaling_link.hpp"

#include <gtest/gtest.h>

#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::NodeFixture;
namespace c2s = messages::client_to_server;

bool is_ping(const std::string& text) { return text.rfind(R"({"type":"ping",)", 0) == 0; }
bool is_register(const std::string& text) { return text.rfind(R"({"type":"register_presence",)", 0) == 0; }
const std::string kWelcome = R"({"type":"welcome","device_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0001","server_time_ms":1})";

class SignalingLinkTest : public NodeFixture {
 protected:
  void queue_end_session(const char* reason) {
    c2s::EndSession end{*Uuid::parse("11111111-2222-4333-8444-555555555555"), reason};
    ASSERT_TRUE(state().send_queue.send(end));
  }
  std::size_t texts_containing(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& text : recorder_.of_slot(3)) n += text.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(SignalingLinkTest, RegistrationIsTheFirstFrameThenPingsEveryFiveSecondsUntilSilence) {
  connect();
  ASSERT_TRUE(is_register(recorder_.of_slot(3).front()));
  advance(5s);
  ASSERT_TRUE(recorder_.wait_for_count(3, 2));
  EXPECT_TRUE(is_ping(last_of_slot(3)));
  EXPECT_NE(last_of_slot(3).find(std::to_string(clock_->wall_millis())), std::string::npos)
      << "the ping carries the wall clock";
  advance(5s);
  ASSERT_TRUE(recorder_.wait_for_count(3, 3));
  EXPECT_TRUE(is_ping(last_of_slot(3)));
  advance(5s);  // 15000 ms without a frame
  ASSERT_TRUE(recorder_.wait_for_count(0, 1));
  EXPECT_EQ(recorder_.of_slot(0), std::vector<std::string>{"0|ws_heartbeat_timeout"});
  EXPECT_EQ(recorder_.of_slot(3).size(), 3u) << "no ping at the tick that gives up";

  // The link is gone for senders; frames are still read and dispatched.
  zv_node_ping_signaling(handle_);
  feed(kWelcome);
  ASSERT_TRUE(recorder_.wait_for_count(0, 2));
  EXPECT_EQ(last_of_slot(0), "1|connected");
  EXPECT_EQ(recorder_.of_slot(3).size(), 3u);
}

TEST_F(SignalingLinkTest, SilenceLimitIsThirteenSecondsInclusive) {
  struct Case {
    std::chrono::milliseconds frame_at;  // the tick at 15 s sees 15000 - frame_at of silence
    bool alive;
  } cases[] = {{2000ms, true}, {1999ms, false}};
  for (const auto& c : cases) {
    recorder_.clear();
    connect();
    const auto start = clock_->monotonic();
    clock_->advance(c.frame_at);
    feed("this is not json");  // dropped, yet a sign of life
    feed(kWelcome);
    ASSERT_TRUE(recorder_.wait_for_count(0, 1));
    advance(5s - c.frame_at);
    ASSERT_TRUE(recorder_.wait_for_count(3, 2));
    advance(5s);
    ASSERT_TRUE(recorder_.wait_for_count(3, 3));
    advance(5s);
    ASSERT_EQ(clock_->monotonic() - start, 15s);
    if (c.alive) {
      ASSERT_TRUE(recorder_.wait_for_count(3, 4));
      EXPECT_TRUE(is_ping(last_of_slot(3)));
    } else {
      ASSERT_TRUE(recorder_.wait_for_count(0, 2));
      EXPECT_EQ(last_of_slot(0), "0|ws_heartbeat_timeout");
    }
    zv_node_external_ws_disconnected(handle_, "next");
  }
}

TEST_F(SignalingLinkTest, PingAndFramesWithoutALinkDoNothing) {
  zv_node_ping_signaling(handle_);
  feed(kWelcome);
  zv_node_external_ws_disconnected(handle_, nullptr);
  ASSERT_TRUE(recorder_.wait_for_count(0, 1));
  EXPECT_EQ(recorder_.calls(), (std::vector<testing::SlotCall>{{0, "0|"}}));

  connect();
  zv_node_ping_signaling(handle_);
  ASSERT_TRUE(recorder_.wait_for_count(3, 2));
  EXPECT_TRUE(is_ping(last_of_slot(3)));
}

TEST_F(SignalingLinkTest, SecondConnectReplacesTheLinkSoNothingIsDispatchedTwice) {
  connect();
  connect();
  EXPECT_EQ(recorder_.of_slot(3).size(), 2u);
  EXPECT_TRUE(is_register(last_of_slot(3)));
  feed(kWelcome);
  feed(R"({"type":"pong","client_ts_ms":)" + std::to_string(clock_->wall_millis()) + R"(,"server_ts_ms":0})");
  ASSERT_TRUE(recorder_.wait_for_count(2, 1));
  EXPECT_EQ(recorder_.of_slot(0), std::vector<std::string>{"1|connected"});
  EXPECT_EQ(recorder_.of_slot(2), std::vector<std::string>{"0"});
}

TEST_F(SignalingLinkTest, QueuedMessageWaitsForALinkComingOneSecondLater) {
  queue_end_session("late");
  for (int i = 0; i < 12; ++i) advance(80ms);  // 0.96 s without a link
  connect();
  advance(80ms, 2);
  ASSERT_TRUE(recorder_.wait_for_count(3, 2));
  EXPECT_NE(last_of_slot(3).find(R"("reason":"late")"), std::string::npos);
}

TEST_F(SignalingLinkTest, QueuedMessagesAreDroppedOneAfterAnotherAfterThreeAndAHalfSeconds) {
  runtime::trace::Capture trace;
  queue_end_session("first");
  queue_end_session("second");
  for (int i = 0; i < kSendTries; ++i) advance(kSendRetryGap);
  const auto dropped = [&] { return trace.find("Dropped signaling message after 3.6s WS reconnect wait").size(); };
  for (int spin = 0; spin < 2000 && dropped() == 0; ++spin) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(dropped(), 1u) << "the second message starts its own wait after the first is dropped";
  connect();
  advance(kSendRetryGap, 2);
  ASSERT_TRUE(recorder_.wait_for_count(3, 2));
  EXPECT_EQ(texts_containing(R"("reason":"first")"), 0u);
  EXPECT_EQ(texts_containing(R"("reason":"second")"), 1u);
}

TEST_F(SignalingLinkTest, QueuedMessageGoesOutAtOnceOnALiveLink) {
  connect();
  queue_end_session("now");
  ASSERT_TRUE(recorder_.wait_for_count(3, 2));
  EXPECT_EQ(texts_containing(R"("reason":"now")"), 1u);
}

TEST_F(SignalingLinkTest, AReplacedLinkHandsNothingOverOnceTheCallReturned) {
  // Each round queues pings stamped with the round's wall time on the current link, then replaces the link. A
  // ping of round k seen after the call of round k returned came from a link that was already replaced.
  std::atomic<int> returned{0};
  std::mutex seen_mutex;
  std::vector<std::pair<int, std::int64_t>> pings_seen;  // calls returned by then, the ping's stamp
  recorder_.observe([&](const testing::SlotCall& call) {
    if (call.slot != 3) return;
    const int calls_returned = returned.load();
    const auto msg = messages::decode_client_msg(call.args);
    const auto* ping = msg ? std::get_if<c2s::Ping>(&*msg) : nullptr;
    if (!ping) return;
    std::lock_guard lock(seen_mutex);
    pings_seen.emplace_back(calls_returned, ping->client_ts_ms);
  });
  connect();
  const std::int64_t wall0 = clock_->wall_millis();
  constexpr int kRounds = 20;
  for (int round = 0; round <= kRounds; ++round) {
    clock_->set_wall(runtime::Clock::WallTime(std::chrono::milliseconds(wall0 + round)));
    for (int i = 0; i < 100; ++i) zv_node_ping_signaling(handle_);
    if (round < kRounds) {
      zv_node_external_ws_connected(handle_, kOwnId, "这台电脑", 4, 2, "Debian 12", 1920, 1080, 60);
    } else {
      zv_node_external_ws_disconnected(handle_, "gone");
    }
    returned.store(round + 1);
  }
  connect();  // its registration comes after whatever the old writers still had in hand
  std::lock_guard lock(seen_mutex);
  for (const auto& [calls_returned, stamp] : pings_seen) {
    const std::int64_t round = stamp - wall0;
    EXPECT_LE(calls_returned, round) << "a ping of round " << round << " after its link was replaced";
  }
}

TEST(SignalingSendPump, AStalledWriteHoldsTheQueueNoLongerThanItsLimit) {
  runtime::TestLoop loop;
  auto outbox = std::make_shared<SignalingOutbox>();
  auto [queue_tx, queue_rx] = runtime::unbounded_channel<messages::ClientToServerMsg>();
  loop.spawn(send_signaling(std::move(queue_rx), outbox, loop.clock()));
  const Uuid session = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  // A link whose writer takes a message and never finishes writing it, as over a stalled socket.
  auto [stalled_tx, stalled_rx] = runtime::unbounded_channel<OutboundMessage>();
  outbox->publish(1, stalled_tx);
  queue_tx.send(c2s::EndSession{session, "first"});
  queue_tx.send(c2s::EndSession{session, "second"});
  loop.run_ready();
  const auto first = stalled_rx.try_recv();
  ASSERT_TRUE(first);
  auto [live_tx, live_rx] = runtime::unbounded_channel<OutboundMessage>();
  outbox->publish(2, live_tx);
  loop.advance(kSendTries * kSendRetryGap - 1ms);
  EXPECT_FALSE(live_rx.try_recv()) << "the first message still has time";
  loop.advance(1ms);
  const auto second = live_rx.try_recv();
  ASSERT_TRUE(second) << "the stalled write held the queue past its limit";
  EXPECT_EQ(std::get<c2s::EndSession>(second->msg).reason, "second");
}

}  // namespace
}  // namespace zv::node
