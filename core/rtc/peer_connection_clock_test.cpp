// Peer connections on a manual clock: every timer of theirs (DTLS retransmission, the SCTP association's) sleeps on
// the connection's clock, runs only as that clock moves, and ends when the connection closes.
#include <gtest/gtest.h>

#include "core/rtc/test_peers.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;

struct ClockPair {
  runtime::TestLoop loop;
  std::shared_ptr<PeerConnection> host, client;
  std::shared_ptr<testing::TapTransport> host_path, client_path;
  std::vector<std::string> received;

  ClockPair() {
    Api api(testing::external_transport_settings(), loop.executor(), loop.clock());
    host = *api.create_peer_connection({});
    client = *api.create_peer_connection({});
    client->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      ch->on_message([this](DataChannelMessage m) { received.emplace_back(m.data.begin(), m.data.end()); });
    });
  }
  ~ClockPair() {
    host->close();
    client->close();
    loop.run_ready();
  }

  void connect() {
    auto paths = testing::join_in_memory(*host, *client, loop);
    ASSERT_TRUE(paths);
    std::tie(host_path, client_path) = *paths;
  }

  // Moves the clock in small steps until done holds; false when it did not within limit (virtual time).
  bool advance_until(const std::function<bool()>& done, runtime::Clock::Duration limit) {
    for (auto passed = 0ms; passed < limit && !done(); passed += 50ms) loop.advance(50ms);
    return done();
  }
};

TEST(PeerConnectionClock, AssociationTimersRunOnTheConnectionsClockAndEndWithIt) {
  ClockPair p;
  auto channel = *p.host->create_data_channel("zv-ctrl");
  p.connect();
  p.loop.run_ready();
  ASSERT_EQ(channel->ready_state(), DataChannelState::Open) << "the handshake and the association need no timer";
  EXPECT_GE(p.loop.clock()->sleepers(), 1u) << "the association's timers sleep on the connection's clock";

  int client_sent = 0;
  p.client_path->drop_when([&](std::span<const std::uint8_t> d) {
    client_sent += testing::is_dtls_application_data(d);
    return false;
  });
  ASSERT_TRUE(channel->send_text("one message"));
  p.loop.run_ready();
  EXPECT_EQ(p.received, (std::vector<std::string>{"one message"}));
  EXPECT_EQ(client_sent, 0) << "the acknowledgement of a lone message waits for the delayed-ack timer";
  ASSERT_TRUE(p.advance_until([&] { return client_sent > 0; }, 2s)) << "the timer fires as the clock moves";

  p.host->close();
  p.loop.run_ready();
  EXPECT_EQ(p.client->connection_state(), PeerConnectionState::Closed);
  EXPECT_EQ(p.loop.clock()->sleepers(), 0u) << "no timer outlives the connections";
}

TEST(PeerConnectionClock, AnUnansweredHandshakeKeepsItsRetransmissionTimerOnTheClockUntilClosed) {
  ClockPair p;
  p.connect();
  p.host_path->drop_when([](std::span<const std::uint8_t>) { return true; });
  p.client_path->drop_when([](std::span<const std::uint8_t>) { return true; });
  p.loop.run_ready();
  ASSERT_EQ(p.loop.clock()->sleepers(), 1u) << "the DTLS client's retransmission timer";
  auto due = *p.loop.clock()->next_deadline() - p.loop.clock()->monotonic();
  EXPECT_GT(due, 0ms);
  EXPECT_LE(due, 1s);
  p.client->close();
  p.host->close();
  p.loop.run_ready();
  EXPECT_EQ(p.loop.clock()->sleepers(), 0u);
}

}  // namespace
}  // namespace zv::rtc
