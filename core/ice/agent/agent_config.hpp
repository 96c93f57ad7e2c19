#pragma once
// What an agent is built from, and the checks and defaults that turn a configuration into the values the agent
// runs with.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/error.hpp"
#include "core/ice/network_type.hpp"
#include "core/ice/url.hpp"

namespace zv::ice {

using Duration = std::chrono::steady_clock::duration;

enum class MulticastDnsMode : std::uint8_t { Disabled = 0, QueryOnly = 1, QueryAndGather = 2 };

// Handed over by value. Absent optionals take their defaults; a present zero stays zero. check_interval is the
// only field whose zero stands for its default.
struct AgentConfig {
  std::vector<Url> urls;
  std::string local_ufrag;  // empty: generated when the agent (re)starts
  std::string local_pwd;    // empty: generated when the agent (re)starts
  MulticastDnsMode multicast_dns_mode = MulticastDnsMode::Disabled;
  std::string multicast_dns_host_name;  // empty: a random UUID followed by ".local"
  std::vector<NetworkType> network_types;
  std::vector<CandidateType> candidate_types;  // empty: host, server-reflexive, relay
  Duration check_interval{0};                  // zero: 200 ms
  std::optional<Duration> disconnected_timeout;      // 5 s
  std::optional<Duration> failed_timeout;            // 25 s
  std::optional<Duration> keepalive_interval;        // 2 s
  std::optional<Duration> host_acceptance_min_wait;  // 0
  std::optional<Duration> srflx_acceptance_min_wait;  // 500 ms
  std::optional<Duration> prflx_acceptance_min_wait;  // 1 s
  std::optional<Duration> relay_acceptance_min_wait;  // 2 s
  std::optional<std::uint16_t> max_binding_requests;  // 24
  bool is_controlling = false;
  bool lite = false;
  bool include_loopback = false;
};

// The time-outs, waits and limits an agent runs with, every default filled in.
struct AgentTimings {
  Duration check_interval;
  Duration keepalive_interval;
  Duration disconnected_timeout;
  Duration failed_timeout;
  Duration host_acceptance_min_wait;
  Duration srflx_acceptance_min_wait;
  Duration prflx_acceptance_min_wait;
  Duration relay_acceptance_min_wait;
  std::uint16_t max_binding_requests;

  // How long a pair whose local candidate is of `type` waits before it may be accepted.
  Duration acceptance_min_wait(CandidateType type) const;
};

AgentTimings resolve_timings(const AgentConfig& config);

// The configured host name, or a generated one; ErrInvalidMulticastDnshostName unless it is at least 6 bytes,
// ends with ".local" (case-sensitive) and holds exactly one ".".
Result<std::string> multicast_dns_host_name(const AgentConfig& config);

// The candidate types to gather: the configured ones, or host, server-reflexive and relay. A lite agent must use
// exactly host (ErrLiteUsingNonHostCandidates); servers without a type that needs them are refused
// (ErrUselessUrlsProvided).
Result<std::vector<CandidateType>> effective_candidate_types(const AgentConfig& config);

}  // namespace zv::ice
