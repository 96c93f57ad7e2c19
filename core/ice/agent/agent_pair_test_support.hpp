#pragma once
// Two of our agents on real sockets: each gets one host candidate bound on an address the test chooses, they
// learn each other's candidates, one dials while the other accepts, and datagrams are echoed over the pair.
#include <future>
#include <string>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "core/ice/agent/agent.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::ice::testing {

using namespace std::chrono_literals;

// Generous: only a guard against a hung test, never a measure of speed.
inline constexpr auto kHangGuard = 60s;

// Starts `task` on `runtime`; its result arrives through the future (the task may outlive a failed test).
template <class T>
std::future<T> start_on(runtime::Runtime& runtime, boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto wrapper = [](boost::asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> boost::asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  };
  runtime.spawn(wrapper(std::move(task), std::move(promise)));
  return future;
}

// Runs `task` on `runtime` and waits for it; false when the guard ran out.
template <class T>
bool run_on(runtime::Runtime& runtime, boost::asio::awaitable<T> task, T& out) {
  auto future = start_on(runtime, std::move(task));
  if (future.wait_for(kHangGuard) != std::future_status::ready) return false;
  out = future.get();
  return true;
}

// A host candidate on a bound UDP socket, at the socket's address.
inline CandidatePtr host_candidate(net::IoResult<std::shared_ptr<net::DatagramConn>> conn) {
  if (!conn) return nullptr;
  const auto addr = (*conn)->local_addr();
  if (!addr) return nullptr;
  CandidateHostConfig config;
  config.base = {"", "udp", addr->ip.to_string(), addr->port, 1, 0, "", *conn};
  auto candidate = std::move(config).new_candidate_host();
  return candidate ? *candidate : nullptr;
}

// A host candidate on a fresh UDP socket bound to `ip` (any free port).
inline CandidatePtr bound_host_candidate(const boost::asio::any_io_executor& executor, const std::string& ip) {
  return host_candidate(net::bind_udp(executor, net::SocketAddr{boost::asio::ip::make_address(ip), 0}));
}

// The peer's view of a local candidate: what signalling carries.
inline CandidatePtr as_remote(const CandidatePtr& local) { return *unmarshal_candidate(local->marshal()); }

struct AgentPair {
  std::shared_ptr<Agent> controlling;
  std::shared_ptr<Agent> controlled;
  std::shared_ptr<AgentConn> controlling_conn;
  std::shared_ptr<AgentConn> controlled_conn;

  ~AgentPair() {
    if (controlling) (void)controlling->close();
    if (controlled) (void)controlled->close();
  }
};

using Connected = Result<std::shared_ptr<AgentConn>>;

// Dials (or accepts) with the peer's credentials, never canceled.
inline boost::asio::awaitable<Connected> connect_agent(std::shared_ptr<Agent> agent, bool dial, std::string ufrag,
                                                       std::string pwd) {
  auto [cancel_tx, cancel_rx] = runtime::unbounded_channel<std::monostate>();
  if (dial) co_return co_await agent->dial(std::move(cancel_rx), ufrag, pwd);
  co_return co_await agent->accept(std::move(cancel_rx), ufrag, pwd);
}

// Builds both agents with `config`, gives each its host candidate, and connects them; fails the test on any
// error.
inline void connect_agents(runtime::Runtime& runtime, CandidatePtr ca, CandidatePtr cb, AgentPair& pair,
                           const AgentConfig& config = {}) {
  ASSERT_TRUE(ca && cb);
  auto a = Agent::create(runtime.executor(), config);
  auto b = Agent::create(runtime.executor(), config);
  ASSERT_TRUE(a && b);
  pair.controlling = *a;
  pair.controlled = *b;
  pair.controlling->internal()->add_candidate(ca);
  pair.controlled->internal()->add_candidate(cb);
  ASSERT_TRUE(pair.controlling->add_remote_candidate(as_remote(cb)));
  ASSERT_TRUE(pair.controlled->add_remote_candidate(as_remote(ca)));

  auto [a_ufrag, a_pwd] = pair.controlling->get_local_user_credentials();
  auto [b_ufrag, b_pwd] = pair.controlled->get_local_user_credentials();
  auto accepted_future = start_on(runtime, connect_agent(pair.controlled, false, a_ufrag, a_pwd));
  Connected dialed = std::unexpected(Error(ErrorKind::ErrClosed));
  ASSERT_TRUE(run_on(runtime, connect_agent(pair.controlling, true, b_ufrag, b_pwd), dialed));
  ASSERT_EQ(accepted_future.wait_for(kHangGuard), std::future_status::ready);
  auto acc = accepted_future.get();
  ASSERT_TRUE(dialed) << dialed.error().text();
  ASSERT_TRUE(acc) << acc.error().text();
  pair.controlling_conn = *dialed;
  pair.controlled_conn = *acc;
}

// Sends `total` numbered datagrams over `conn` one at a time, each waiting for its echo; the number of echoes that
// came back equal. Ends at the first failed send or receive.
inline boost::asio::awaitable<std::size_t> count_echoes(std::shared_ptr<AgentConn> conn, std::size_t total) {
  std::size_t good = 0;
  std::vector<std::uint8_t> buffer(2048);
  for (std::size_t i = 0; i < total; ++i) {
    std::vector<std::uint8_t> payload(100 + i % 900, static_cast<std::uint8_t>(i));
    payload[0] = 0xAB;  // never STUN-shaped
    if (!co_await conn->send(payload)) co_return good;
    auto n = co_await conn->recv(buffer);
    if (!n) co_return good;
    if (*n == payload.size() && std::equal(payload.begin(), payload.end(), buffer.begin())) ++good;
  }
  co_return good;
}

// The controlled side echoes every datagram; the controlling side sends `count` numbered datagrams one at a time
// and checks every echo. Returns the number of echoes that came back equal.
inline std::size_t echo_datagrams(runtime::Runtime& runtime, AgentPair& pair, std::size_t count) {
  auto echo = [](std::shared_ptr<AgentConn> conn) -> boost::asio::awaitable<void> {
    std::vector<std::uint8_t> buffer(2048);
    for (;;) {
      auto n = co_await conn->recv(buffer);
      if (!n) co_return;
      auto sent = co_await conn->send(std::span(buffer.data(), *n));
      if (!sent) co_return;
    }
  };
  runtime.spawn(echo(pair.controlled_conn));
  std::size_t good = 0;
  EXPECT_TRUE(run_on(runtime, count_echoes(pair.controlling_conn, count), good));
  return good;
}

}  // namespace zv::ice::testing
