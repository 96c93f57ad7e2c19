// The public agent on the manual clock: construction, dial and accept with their refusals, cancellation and
// close, and the connection once the agent is closed.
#include "core/ice/agent/agent.hpp"

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"

namespace zv::ice {
namespace {

using Connected = Result<std::shared_ptr<AgentConn>>;

struct AgentFixture {
  explicit AgentFixture(AgentConfig config = {}) : agent(*Agent::create(loop.executor(), std::move(config), loop.clock())) {}
  ~AgentFixture() {
    (void)agent->close();
    loop.run_ready();
  }

  // Starts dial (or accept) on the loop; the result lands in `result`.
  void connect(bool dial, std::string ufrag, std::string pwd, runtime::Receiver<std::monostate> cancel) {
    auto task = [](std::shared_ptr<Agent> a, bool d, std::string u, std::string p,
                   runtime::Receiver<std::monostate> c, std::optional<Connected>* out) -> boost::asio::awaitable<void> {
      if (d) {
        *out = co_await a->dial(std::move(c), u, p);
      } else {
        *out = co_await a->accept(std::move(c), u, p);
      }
    };
    loop.spawn(task(agent, dial, std::move(ufrag), std::move(pwd), std::move(cancel), &result));
    loop.run_ready();
  }

  runtime::TestLoop loop;
  std::shared_ptr<Agent> agent;
  std::optional<Connected> result;
};

TEST(Agent, CloseEndsGathering) {
  AgentConfig config;
  config.network_types = {NetworkType::Udp4};
  config.interface_filter = [](std::string_view name) { return name == "lo"; };
  config.include_loopback = true;
  AgentFixture f(config);
  std::vector<CandidatePtr> seen;
  f.agent->on_candidate([&](const CandidatePtr& c) { seen.push_back(c); });
  ASSERT_TRUE(f.agent->gather_candidates());
  ASSERT_TRUE(f.agent->close());
  f.loop.run_ready();
  EXPECT_TRUE(f.agent->get_local_candidates().empty()) << "gathering went on after close";
  EXPECT_TRUE(seen.empty());
}

TEST(Agent, CreationChecksTheConfiguration) {
  runtime::TestLoop loop;
  struct Case {
    std::string ufrag, pwd, host_name;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"ab", "", "", ErrorKind::ErrLocalUfragInsufficientBits},
      {"abc", "", "", std::nullopt},
      {"", "0123456789abcde", "", ErrorKind::ErrLocalPwdInsufficientBits},
      {"", "0123456789abcdef", "", std::nullopt},
      {"", "", "a.b.local", ErrorKind::ErrInvalidMulticastDnshostName},
  };
  for (const auto& c : cases) {
    AgentConfig config;
    config.local_ufrag = c.ufrag;
    config.local_pwd = c.pwd;
    config.multicast_dns_host_name = c.host_name;
    auto agent = Agent::create(loop.executor(), config, loop.clock());
    if (c.error) {
      ASSERT_FALSE(agent);
      EXPECT_EQ(agent.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(agent);
      EXPECT_EQ((*agent)->get_local_user_credentials().first.size(), c.ufrag.empty() ? 16u : c.ufrag.size());
      EXPECT_EQ((*agent)->internal()->connection_state(), ConnectionState::New);
      (void)(*agent)->close();
    }
    loop.run_ready();
  }
}

TEST(Agent, DialRefusalsComeAtOnce) {
  struct Case {
    std::string ufrag, pwd;
    ErrorKind error;
  };
  const Case cases[] = {
      {"", "pwd", ErrorKind::ErrRemoteUfragEmpty},
      {"ufrag", "", ErrorKind::ErrRemotePwdEmpty},
  };
  for (const auto& c : cases) {
    for (bool dial : {true, false}) {
      AgentFixture f;
      auto [tx, rx] = runtime::unbounded_channel<std::monostate>();
      f.connect(dial, c.ufrag, c.pwd, std::move(rx));
      ASSERT_TRUE(f.result);
      EXPECT_EQ(f.result->error().kind(), c.error);
    }
  }
  AgentFixture f;
  auto [tx1, rx1] = runtime::unbounded_channel<std::monostate>();
  f.connect(true, "ufrag", "pwd", std::move(rx1));
  EXPECT_FALSE(f.result);  // waits for a pair
  auto [tx2, rx2] = runtime::unbounded_channel<std::monostate>();
  f.connect(false, "ufrag", "pwd", std::move(rx2));
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.result->error().kind(), ErrorKind::ErrMultipleStart);
}

TEST(Agent, WaitingDialEndsOnCancelOrClose) {
  enum class End { Message, DroppedSender, Close };
  for (End end : {End::Message, End::DroppedSender, End::Close}) {
    AgentFixture f;
    auto [tx, rx] = runtime::unbounded_channel<std::monostate>();
    std::optional<runtime::Sender<std::monostate>> sender(std::move(tx));
    f.connect(true, "ufrag", "pwd", std::move(rx));
    EXPECT_FALSE(f.result);
    switch (end) {
      case End::Message: sender->send(std::monostate{}); break;
      case End::DroppedSender: sender.reset(); break;
      case End::Close: ASSERT_TRUE(f.agent->close()); break;
    }
    f.loop.run_ready();
    ASSERT_TRUE(f.result);
    EXPECT_EQ(f.result->error().kind(), end == End::Close ? ErrorKind::ErrClosed : ErrorKind::ErrCanceledByCaller);
    // Cancelling leaves the checks running.
    EXPECT_EQ(f.agent->internal()->connection_state(),
              end == End::Close ? ConnectionState::Closed : ConnectionState::Checking);
  }
}

TEST(Agent, ConnectionFailsOnceTheAgentClosed) {
  AgentFixture f;
  const auto conn = f.agent->internal()->agent_conn();
  std::optional<net::IoResult<std::size_t>> read;
  auto reader = [](std::shared_ptr<AgentConn> c,
                   std::optional<net::IoResult<std::size_t>>* out) -> boost::asio::awaitable<void> {
    std::array<std::uint8_t, 8> buffer{};
    *out = co_await c->recv(buffer);
  };
  f.loop.spawn(reader(conn, &read));
  f.loop.run_ready();
  EXPECT_FALSE(read);
  ASSERT_TRUE(f.agent->close());
  f.loop.run_ready();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->error().text, "buffer: closed");
  std::optional<net::IoResult<std::size_t>> sent;
  auto sender = [](std::shared_ptr<AgentConn> c,
                   std::optional<net::IoResult<std::size_t>>* out) -> boost::asio::awaitable<void> {
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    *out = co_await c->send(bytes);
  };
  f.loop.spawn(sender(conn, &sent));
  read.reset();
  f.loop.spawn(reader(conn, &read));
  f.loop.run_ready();
  EXPECT_EQ(sent->error().text, "Conn is closed");
  EXPECT_EQ(read->error().text, "Conn is closed");
  EXPECT_EQ(f.agent->close().error().kind(), ErrorKind::ErrClosed);
}

}  // namespace
}  // namespace zv::ice
