#include "core/ice/agent/agent_config.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/ice/mdns/multicast_dns.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

using namespace std::chrono_literals;

Duration AgentTimings::acceptance_min_wait(CandidateType type) const {
  switch (type) {
    case CandidateType::ServerReflexive: return srflx_acceptance_min_wait;
    case CandidateType::PeerReflexive: return prflx_acceptance_min_wait;
    case CandidateType::Relay: return relay_acceptance_min_wait;
    case CandidateType::Host:
    case CandidateType::Unspecified: break;
  }
  return host_acceptance_min_wait;
}

AgentTimings resolve_timings(const AgentConfig& config) {
  return AgentTimings{
      .check_interval = config.check_interval == Duration::zero() ? Duration(200ms) : config.check_interval,
      .keepalive_interval = config.keepalive_interval.value_or(2s),
      .disconnected_timeout = config.disconnected_timeout.value_or(5s),
      .failed_timeout = config.failed_timeout.value_or(25s),
      .host_acceptance_min_wait = config.host_acceptance_min_wait.value_or(0s),
      .srflx_acceptance_min_wait = config.srflx_acceptance_min_wait.value_or(500ms),
      .prflx_acceptance_min_wait = config.prflx_acceptance_min_wait.value_or(1s),
      .relay_acceptance_min_wait = config.relay_acceptance_min_wait.value_or(2s),
      .max_binding_requests = config.max_binding_requests.value_or(24),
  };
}

Result<std::string> multicast_dns_host_name(const AgentConfig& config) {
  std::string name = config.multicast_dns_host_name.empty() ? mdns::generate_multicast_dns_name()
                                                            : config.multicast_dns_host_name;
  if (name.size() < 6 || !name.ends_with(".local") || std::ranges::count(name, '.') != 1) {
    return fail(ErrorKind::ErrInvalidMulticastDnshostName);
  }
  return name;
}

Result<std::vector<CandidateType>> effective_candidate_types(const AgentConfig& config) {
  std::vector<CandidateType> types = config.candidate_types;
  if (types.empty()) types = {CandidateType::Host, CandidateType::ServerReflexive, CandidateType::Relay};
  if (config.lite && types != std::vector{CandidateType::Host}) return fail(ErrorKind::ErrLiteUsingNonHostCandidates);
  const bool needs_servers = std::ranges::any_of(types, [](CandidateType t) {
    return t == CandidateType::ServerReflexive || t == CandidateType::Relay;
  });
  if (!config.urls.empty() && !needs_servers) return fail(ErrorKind::ErrUselessUrlsProvided);
  return types;
}

Result<std::shared_ptr<const ExternalIpMapper>> init_ext_ip_mapping(const AgentConfig& config,
                                                                    const std::vector<CandidateType>& candidate_types) {
  auto mapper = ExternalIpMapper::create(config.nat_1to1_ips, config.nat_1to1_ip_candidate_type);
  if (!mapper) return fail(mapper.error());
  if (!*mapper) return nullptr;
  auto wants = [&](CandidateType type) { return std::ranges::find(candidate_types, type) != candidate_types.end(); };
  if ((*mapper)->candidate_type() == CandidateType::Host) {
    if (config.multicast_dns_mode == MulticastDnsMode::QueryAndGather) {
      return fail(ErrorKind::ErrMulticastDnsWithNat1to1IpMapping);
    }
    if (!wants(CandidateType::Host)) return fail(ErrorKind::ErrIneffectiveNat1to1IpMappingHost);
  } else if (!wants(CandidateType::ServerReflexive)) {
    return fail(ErrorKind::ErrIneffectiveNat1to1IpMappingSrflx);
  }
  return std::make_shared<const ExternalIpMapper>(std::move(**mapper));
}

Result<std::shared_ptr<mdns::MulticastDnsConn>> create_multicast_dns(const boost::asio::any_io_executor& executor,
                                                                     std::shared_ptr<runtime::Clock> clock,
                                                                     const AgentConfig& config,
                                                                     const std::string& host_name) {
  if (config.multicast_dns_mode == MulticastDnsMode::Disabled) return nullptr;
  const std::string text = config.multicast_dns_dest_addr.empty() ? "0.0.0.0:5353" : config.multicast_dns_dest_addr;
  auto addr = net::parse_socket_addr(text);
  if (!addr) return fail(Error::parse_ip(addr.error().text));
  runtime::trace::info("ice::mdns", fmt::format("mDNS is using {} as dest_addr", net::addr_text(*addr)));
  std::vector<std::string> names;
  if (config.multicast_dns_mode == MulticastDnsMode::QueryAndGather) names.push_back(host_name);
  return mdns::MulticastDnsConn::create(executor, std::move(clock), *addr, std::move(names));
}

}  // namespace zv::ice
