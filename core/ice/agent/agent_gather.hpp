#pragma once
// Gathering an agent's local candidates: the driver that runs one task per kind of candidate side by side and ends
// with the end-of-gathering marker, the host candidates (one UDP socket per usable local address, published under
// the agent's mDNS name or a 1:1 NAT address when configured) and the server-reflexive candidates of a 1:1 NAT.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/ice/agent/agent_config.hpp"
#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/external_ip_mapper.hpp"
#include "core/ice/util/local_addresses.hpp"

namespace zv::ice {

class Agent;

// What one run gathers with: copies of the agent's settings and shared handles on its objects.
struct GatherParams {
  std::shared_ptr<AgentInternal> internal;
  std::vector<CandidateType> candidate_types;
  std::vector<NetworkType> network_types;
  std::string mdns_name;
  MulticastDnsMode mdns_mode = MulticastDnsMode::Disabled;
  util::InterfaceFilter interface_filter;
  util::IpFilter ip_filter;
  std::shared_ptr<const ExternalIpMapper> ext_ip_mapper;
  UdpNetwork udp_network;
  bool include_loopback = false;
};

// The address text a host candidate on `local_ip` publishes.
struct HostAddress {
  boost::asio::ip::address local_ip;
  std::string address;
};

// For each local address: the mDNS name in the query-and-gather mode; else, with a host 1:1 mapper, the external
// address (the local one, after the warning "[{role}]: 1:1 NAT mapping is enabled but no external IP is found for
// {ip}", when the mapper has none); else the local address.
std::vector<HostAddress> host_candidate_addresses(const std::set<boost::asio::ip::address>& locals,
                                                  MulticastDnsMode mode, const std::string& mdns_name,
                                                  const ExternalIpMapper* mapper, std::string_view role);

// The run: a task per entry of the candidate types, in order (host: the host candidates; server-reflexive: the
// 1:1 NAT server-reflexive candidates when a server-reflexive mapper is configured), each handing its candidates
// to the agent as they come; when all have ended, the end-of-gathering marker and the state Complete. Failures
// inside the tasks are logged and never end the run.
boost::asio::awaitable<void> run_gathering(GatherParams params);

// The task that Agent::gather_candidates starts: run_gathering with the agent's settings.
boost::asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent);

}  // namespace zv::ice
