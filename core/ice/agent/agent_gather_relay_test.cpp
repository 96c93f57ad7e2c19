#include "core/ice/agent/agent_gather_relay.hpp"

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using runtime::Clock;

Url url(const char* text) {
  auto parsed = Url::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

TEST(RelayTransport, FromSchemeAndTransport) {
  EXPECT_EQ(relay_transport(url("turn:example.org?transport=udp")), RelayTransport::Udp);
  EXPECT_EQ(relay_transport(url("turn:example.org?transport=tcp")), RelayTransport::Tcp);
  EXPECT_EQ(relay_transport(url("turns:example.org?transport=udp")), RelayTransport::Tls);
  EXPECT_EQ(relay_transport(url("turns:example.org")), RelayTransport::Tls);
  EXPECT_EQ(relay_transport(url("stun:example.org")), std::nullopt);
  Url unknown = url("turn:example.org");
  unknown.proto = ProtoType::Unknown;
  EXPECT_EQ(relay_transport(unknown), std::nullopt);
}

TEST(RelayTransport, PrioritiesTellTheTransport) {
  EXPECT_EQ(relay_preset_priority(RelayTransport::Udp), 0u);
  EXPECT_EQ(relay_preset_priority(RelayTransport::Tcp), 8388863u);
  EXPECT_EQ(relay_preset_priority(RelayTransport::Tls), 4194559u);
  EXPECT_EQ(relay_transport_of_priority(16777215), RelayTransport::Udp);
  EXPECT_EQ(relay_transport_of_priority(8388863), RelayTransport::Tcp);
  EXPECT_EQ(relay_transport_of_priority(4194559), RelayTransport::Tls);
  EXPECT_EQ(relay_transport_of_priority(1694498815), std::nullopt);
}

// When each kind of attempt may start, on a manual clock.
TEST(RelayStartGate, HeadStartsAndEarlyReleases) {
  enum class Event { None, UdpFailed, TcpFailed, Won };
  const struct {
    const char* what;
    std::size_t udp, tcp;
    RelayTransport transport;
    Event event;  // at 500 ms
    std::optional<Clock::Duration> starts;  // none: it never starts (a relay was won)
  } cases[] = {
      {"udp at once", 1, 1, RelayTransport::Udp, Event::None, 0ms},
      {"tcp after udp's head start", 1, 1, RelayTransport::Tcp, Event::None, 1600ms},
      {"tcp alone at once", 0, 1, RelayTransport::Tcp, Event::None, 0ms},
      {"tcp when udp failed", 2, 1, RelayTransport::Tcp, Event::UdpFailed, 500ms},
      {"tcp not after a win", 1, 1, RelayTransport::Tcp, Event::Won, std::nullopt},
      {"tls after both", 1, 1, RelayTransport::Tls, Event::None, 3000ms},
      {"tls when tcp failed", 1, 1, RelayTransport::Tls, Event::TcpFailed, 500ms},
      {"tls ignores udp failing", 1, 1, RelayTransport::Tls, Event::UdpFailed, 3000ms},
      {"tls after udp alone", 1, 0, RelayTransport::Tls, Event::None, 1600ms},
      {"tls when the only udp failed", 1, 0, RelayTransport::Tls, Event::UdpFailed, 500ms},
      {"tls after tcp alone", 0, 1, RelayTransport::Tls, Event::None, 1600ms},
      {"tls alone at once", 0, 0, RelayTransport::Tls, Event::None, 0ms},
      {"tls not after a win", 1, 1, RelayTransport::Tls, Event::Won, std::nullopt},
  };
  for (const auto& c : cases) {
    runtime::TestLoop loop;
    auto race = std::make_shared<RelayRace>(c.udp, c.tcp, loop.clock());
    const auto start = loop.clock()->monotonic();
    std::optional<bool> went;
    Clock::Duration at{};
    loop.spawn([](std::shared_ptr<RelayRace> race, RelayTransport t, std::optional<bool>& went, Clock::Duration& at,
                  std::shared_ptr<runtime::ManualClock> clock, Clock::TimePoint start) -> boost::asio::awaitable<void> {
      went = co_await race->start_gate(t);
      at = clock->monotonic() - start;
    }(race, c.transport, went, at, loop.clock(), start));
    loop.advance(500ms);
    switch (c.event) {
      case Event::None: break;
      case Event::UdpFailed:
        for (std::size_t i = 0; i < c.udp; ++i) race->report_attempt_failure(RelayTransport::Udp);
        break;
      case Event::TcpFailed:
        for (std::size_t i = 0; i < c.tcp; ++i) race->report_attempt_failure(RelayTransport::Tcp);
        break;
      case Event::Won: race->set_won(); break;
    }
    loop.advance(10s);
    ASSERT_TRUE(went) << c.what;
    EXPECT_EQ(*went, c.starts.has_value()) << c.what;
    if (c.starts && *went) {
      EXPECT_EQ(at, *c.starts) << c.what;
    }
  }
}

TEST(RelayStartGate, OneFailureOfTwoReleasesNothing) {
  runtime::TestLoop loop;
  auto race = std::make_shared<RelayRace>(2, 0, loop.clock());
  std::optional<bool> went;
  loop.spawn([](std::shared_ptr<RelayRace> race, std::optional<bool>& went) -> boost::asio::awaitable<void> {
    went = co_await race->start_gate(RelayTransport::Tcp);
  }(race, went));
  loop.run_ready();
  race->report_attempt_failure(RelayTransport::Udp);
  loop.advance(1599ms);
  EXPECT_FALSE(went);
  race->report_attempt_failure(RelayTransport::Udp);
  loop.run_ready();
  EXPECT_EQ(went, true);
}

}  // namespace
}  // namespace zv::ice
