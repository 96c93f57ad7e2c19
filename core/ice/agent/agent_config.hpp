#pragma once
// What an agent is built from, and the checks and defaults that turn a configuration into the values the agent
// runs with.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/error.hpp"
#include "core/ice/external_ip_mapper.hpp"
#include "core/ice/mdns/multicast_dns.hpp"
#include "core/ice/network_type.hpp"
#include "core/ice/url.hpp"
#include "core/ice/util/local_addresses.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice {

using Duration = std::chrono::steady_clock::duration;

enum class MulticastDnsMode : std::uint8_t { Disabled = 0, QueryOnly = 1, QueryAndGather = 2 };

class UDPMux;

// How gathering gets its UDP sockets: one per candidate, within [port_min, port_max] (0 for no bound), or, with a
// mux, the mux's one socket for every host candidate (and no server-reflexive gathering).
struct UdpNetwork {
  std::uint16_t port_min = 0;
  std::uint16_t port_max = 0;
  std::shared_ptr<UDPMux> mux;
};

// Handed over by value. Absent optionals take their defaults; a present zero stays zero. check_interval is the
// only field whose zero stands for its default.
struct AgentConfig {
  std::vector<Url> urls;
  std::string local_ufrag;  // empty: generated when the agent (re)starts
  std::string local_pwd;    // empty: generated when the agent (re)starts
  MulticastDnsMode multicast_dns_mode = MulticastDnsMode::Disabled;
  std::string multicast_dns_host_name;  // empty: a random UUID followed by ".local"
  std::string multicast_dns_dest_addr;  // empty: "0.0.0.0:5353"
  std::vector<NetworkType> network_types;
  std::vector<CandidateType> candidate_types;  // empty: host, server-reflexive, relay
  // 1:1 NAT addresses, each "external" or "external/local", and the candidates they apply to (Unspecified: host).
  std::vector<std::string> nat_1to1_ips;
  CandidateType nat_1to1_ip_candidate_type = CandidateType::Unspecified;
  // Which interfaces and local addresses may give host candidates; empty ones let everything pass.
  util::InterfaceFilter interface_filter;
  util::IpFilter ip_filter;
  UdpNetwork udp_network;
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
  // For tests only: answer upgrade nominations with a plain success response, as a peer that does not know the
  // relay-to-direct upgrade does.
  bool answer_upgrades_without_ack = false;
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

// The 1:1 NAT mapper of the configuration; none without 1:1 NAT addresses. The mapper's own errors, then
// ErrMulticastDnsWithNat1to1IpMapping (a host mapping with mDNS gathering), ErrIneffectiveNat1to1IpMappingHost (a
// host mapping without host candidates) or ErrIneffectiveNat1to1IpMappingSrflx (a server-reflexive mapping without
// server-reflexive candidates).
Result<std::shared_ptr<const ExternalIpMapper>> init_ext_ip_mapping(const AgentConfig& config,
                                                                    const std::vector<CandidateType>& candidate_types);

// The agent's mDNS connection: none when disabled; else a responder and querier on `config`'s destination address
// ("0.0.0.0:5353" when empty) that answers for `host_name` in the query-and-gather mode and for no name in the
// query-only mode. ParseIp for an address that does not parse, Mdns when the connection cannot open. Logs
// "mDNS is using {} as dest_addr" before it opens.
Result<std::shared_ptr<mdns::MulticastDnsConn>> create_multicast_dns(const boost::asio::any_io_executor& executor,
                                                                     std::shared_ptr<runtime::Clock> clock,
                                                                     const AgentConfig& config,
                                                                     const std::string& host_name);

}  // namespace zv::ice
