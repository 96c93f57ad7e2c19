#pragma once
// Relay gathering: every TURN and TURNS server of the agent is one attempt, and the attempts race. UDP relays
// start at once, TCP relays after a head start given to UDP, TLS relays after a head start given to both; the
// first allocation whose candidate the agent takes wins, and every other attempt stops at its next checkpoint and
// releases what it holds. A run yields at most one relay candidate, whose priority tells its transport.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/url.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"

namespace zv::ice {

struct GatherParams;

inline constexpr auto RELAY_TCP_START_DELAY = std::chrono::milliseconds(1600);
inline constexpr auto RELAY_TLS_START_DELAY = std::chrono::seconds(3);
inline constexpr auto RELAY_UDP_RESOLVE_TIMEOUT = std::chrono::milliseconds(2500);
// How long creating the TURN client (which may resolve the server's name) may take.
inline constexpr auto RELAY_CLIENT_CREATE_TIMEOUT = std::chrono::milliseconds(2500);
inline constexpr auto RELAY_ALLOCATE_TIMEOUT = std::chrono::seconds(7);
inline constexpr std::uint16_t RELAY_UDP_RTO_MS = 500;
inline constexpr std::uint16_t RELAY_STREAM_RTO_MS = 2500;

// The transport towards the TURN server of a URL: turn over UDP or TCP, turns over TLS; none for turn with an
// unknown transport and for every other scheme.
std::optional<RelayTransport> relay_transport(const Url& url);

// What the attempts of one run share: who won, and which groups of attempts have all failed.
class RelayRace {
 public:
  RelayRace(std::size_t udp_attempts, std::size_t tcp_attempts, std::shared_ptr<runtime::Clock> clock);

  // Waits out the head start of `transport`'s attempts: none for UDP; for TCP RELAY_TCP_START_DELAY, or until every
  // UDP attempt has failed; for TLS RELAY_TLS_START_DELAY with both other kinds present (RELAY_TCP_START_DELAY with
  // one), or until the TCP attempts (when there are any, else the UDP ones) have all failed. Without attempts of
  // the kinds it waits for, none. False when a relay was won, before or during the wait.
  boost::asio::awaitable<bool> start_gate(RelayTransport transport);

  // One UDP or TCP attempt failed; the last of its group releases the attempts that wait for that group. TLS
  // attempts are waited for by nobody.
  void report_attempt_failure(RelayTransport transport);

  bool won() const { return won_.is_closed(); }
  const runtime::CloseToken& won_signal() const { return won_; }
  void set_won() { won_.close(); }
  // Held by the attempt whose allocation succeeded while it turns it into the run's candidate.
  runtime::AsyncMutex& claim() { return claim_; }

 private:
  const bool has_udp_;
  const bool has_tcp_;
  const std::shared_ptr<runtime::Clock> clock_;
  std::atomic<std::size_t> udp_remaining_;
  std::atomic<std::size_t> tcp_remaining_;
  runtime::CloseToken won_;
  runtime::CloseToken udp_all_failed_;
  runtime::CloseToken tcp_all_failed_;
  runtime::AsyncMutex claim_;
};

// The task: one attempt per TURN and TURNS URL; ends when every attempt has.
boost::asio::awaitable<void> gather_candidates_relay(std::shared_ptr<const GatherParams> params);

}  // namespace zv::ice
