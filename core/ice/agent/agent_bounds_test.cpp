// What a hostile peer, an attacker on the path or a compromised signalling server can make an agent store or
// send: every table is bounded, excess is dropped and counted, and a captured request replayed from other
// addresses makes the agent send nothing there.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/ice/agent/agent_checks_test_support.hpp"
#include "core/ice/agent/agent_transport.hpp"
#include "core/runtime/heap_test_support.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using namespace testing;

CandidatePtr remote_host(const std::string& ip, std::uint16_t port) {
  CandidateHostConfig config;
  config.base = {"", "udp", ip, port, 1, 0, "", nullptr};
  return *std::move(config).new_candidate_host();
}

// A local host candidate of its own on 10.0.1.<n>:5000, its socket in memory.
CandidatePtr local_host(int n) {
  const std::string ip = "10.0.1." + std::to_string(n);
  CandidateHostConfig config;
  config.base = {"", "udp", ip, 5000, 1, 0, "", std::make_shared<net::testing::FakeConn>(at(ip.c_str(), 5000))};
  return *std::move(config).new_candidate_host();
}

TEST(AgentBounds, TablesStayBoundedWhateverThePeerSends) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> flood;
    std::function<std::uint64_t(const DroppedCounts&)> dropped;
  };
  const Case cases[] = {
      {"5,000 trickled candidates",
       [](Fixture& f) {
         for (int i = 0; i < 5000; ++i) f.agent->add_remote_candidate(remote_host("10.0.2.1", 10000 + i));
       },
       [](const DroppedCounts& d) { return d.remote_candidates; }},
      {"valid requests from 1,000 new addresses",
       [](Fixture& f) {
         for (int i = 0; i < 1000; ++i) f.deliver(build_request({}), at("10.0.3.1", 10000 + i));
       },
       [](const DroppedCounts& d) { return d.remote_candidates; }},
      {"checks over a full checklist for 8 s",
       [](Fixture& f) {
         for (int n = 1; n <= 7; ++n) f.agent->add_candidate(local_host(n));
         for (int i = 0; i < 100; ++i) f.agent->add_remote_candidate(remote_host("10.0.4.1", 10000 + i));
         f.loop.advance(8s);
       },
       [](const DroppedCounts& d) { return std::min(d.pairs, d.binding_requests); }},
      {"state changes while the handler is behind",
       [](Fixture& f) {
         for (int i = 0; i < 2000; ++i) {
           f.agent->update_connection_state(i % 2 ? ConnectionState::Connected : ConnectionState::Disconnected);
         }
       },
       [](const DroppedCounts& d) { return d.events; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.start(false));
    c.flood(f);
    const auto states = f.states.size();
    f.loop.run_ready();
    EXPECT_LE(f.agent->remote_candidates().size(), kMaxRemoteCandidates);
    EXPECT_LE(f.agent->checklist().size(), kMaxCandidatePairs);
    EXPECT_LE(f.agent->pending_binding_requests(), kMaxPendingBindingRequests);
    EXPECT_LE(f.states.size() - states, kMaxQueuedEvents);
    EXPECT_GT(c.dropped(f.agent->dropped()), 0u);
  }
}

// One genuine request, captured on the path and sent again from 1,000 forged source ports: the agent answers the
// genuine sender only, learns nothing, and the flood costs it no memory that grows with it.
TEST(AgentBounds, ARequestReplayedFromOtherAddressesIsDropped) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  const auto genuine = at("10.0.0.2", 6000);
  const auto captured = bytes_of(build_request({}));
  f.deliver(captured, genuine);
  const auto remotes = f.agent->remote_candidates().size();
  auto replay = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) f.deliver(captured, at("10.0.0.2", static_cast<std::uint16_t>(10000 + i)));
    f.loop.advance(2s);
  };
  replay(0, 100);
  const std::int64_t after_100 = runtime::testing::heap_in_use();
  replay(100, 900);
  EXPECT_LT(runtime::testing::heap_in_use() - after_100, 64 * 1024);

  std::set<std::uint16_t> ports;
  for (const auto& d : f.conn->sent) ports.insert(d.addr.port);
  EXPECT_EQ(ports, std::set<std::uint16_t>{6000});
  EXPECT_EQ(f.agent->remote_candidates().size(), remotes);
  EXPECT_EQ(f.agent->dropped().replayed_requests, 1000u);
  // A retransmission from the genuine sender is still answered.
  f.conn->sent.clear();
  f.deliver(captured, genuine);
  EXPECT_TRUE(std::ranges::any_of(f.take_sent(), [&](const auto& m) {
    return m.type().cls == stun::MessageClass::SuccessResponse;
  }));
}

// A captured check of the peer's with USE-CANDIDATE appended after its integrity (or its fingerprint) does not
// nominate: only what the integrity covers counts.
TEST(AgentBounds, UseCandidateOutsideTheIntegrityDoesNotNominate) {
  const std::string username = std::string(kLocalUfrag) + ":" + std::string(kRemoteUfrag);
  const auto key = stun::MessageIntegrity::short_term(kLocalPwd);
  const AttrControl control{Role::Controlling, 42};
  const stun::MessageType type{stun::Method::Binding, stun::MessageClass::Request};
  struct Case {
    const char* name;
    std::function<stun::Message()> request;
    bool selects;
  };
  const Case cases[] = {
      {"appended after the fingerprint",
       [&] {
         auto m = build_request({});
         EXPECT_TRUE(UseCandidateAttr{}.add_to(m));
         return m;
       },
       false},
      {"between integrity and fingerprint",
       [&] {
         return *stun::Message::build(type, stun::new_transaction_id(), stun::Username{username}, control,
                                      stun::Priority{1}, key, UseCandidateAttr{}, stun::Fingerprint{});
       },
       false},
      {"inside the integrity: a genuine nomination", [&] { return build_request({.use_candidate = true}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.start(false));
    f.answer_checks();
    ASSERT_EQ(f.agent->checklist().front()->state.load(), CandidatePairState::Succeeded);
    f.deliver(c.request());
    EXPECT_EQ(f.agent->selected_pair() != nullptr, c.selects);
  }
}

// Datagrams from the peer to a reader: `count` of `size` bytes, the first two bytes their number.
void deliver_numbered(Fixture& f, std::size_t from, std::size_t count, std::size_t size) {
  for (std::size_t i = from; i < from + count; ++i) {
    std::vector<std::uint8_t> d(size, 0x5a);
    d[0] = std::uint8_t(i >> 8);
    d[1] = std::uint8_t(i);
    f.conn->deliver(std::move(d), at("10.0.0.2", 6000));
  }
  f.loop.run_ready();
}

// Reads what the agent's connection holds, in order, until `count` in all have arrived or it has to wait.
boost::asio::awaitable<void> read_numbered(std::shared_ptr<AgentConn> conn, std::size_t count,
                                           std::vector<std::size_t>* numbers) {
  std::vector<std::uint8_t> buffer(2048);
  while (numbers->size() < count) {
    auto n = co_await conn->recv(buffer);
    if (!n) co_return;
    numbers->push_back(std::size_t(buffer[0]) << 8 | buffer[1]);
  }
}

// A reader that falls behind holds the socket's reader back instead of losing what was read; only one that
// stays away longer than the wait loses datagrams, and each is counted.
TEST(AgentBounds, AFullConnectionBufferHoldsTheSocketBackAndCountsWhatItGivesUp) {
  Fixture f;
  ASSERT_TRUE(f.start(true));
  constexpr std::size_t kSize = 1000;
  constexpr std::size_t kMore = kAgentConnBufferLimit / kSize + 50;  // more than the buffer holds
  deliver_numbered(f, 0, kMore, kSize);
  std::vector<std::size_t> numbers;
  f.loop.spawn(read_numbered(f.agent->agent_conn(), kMore, &numbers));
  f.loop.run_ready();
  ASSERT_EQ(numbers.size(), kMore);
  for (std::size_t i = 0; i < kMore; ++i) ASSERT_EQ(numbers[i], i) << "in order, none left out";
  EXPECT_EQ(f.agent->dropped().inbound_datagrams, 0u);

  // Nobody reads: once the buffer is full each datagram waits its time and is then dropped.
  deliver_numbered(f, kMore, kMore, kSize);
  EXPECT_EQ(f.agent->dropped().inbound_datagrams, 0u) << "the first one over waits";
  for (int i = 0; i < 3; ++i) {
    f.loop.advance(kFullBufferWait);
    f.loop.run_ready();
  }
  EXPECT_EQ(f.agent->dropped().inbound_datagrams, 3u);
}

}  // namespace
}  // namespace zv::ice
