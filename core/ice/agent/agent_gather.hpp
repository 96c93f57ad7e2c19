#pragma once
// Gathering an agent's local candidates: the driver that runs one task per kind of candidate side by side and ends
// with the end-of-gathering marker once every task has ended, and what the tasks share. The tasks: host
// candidates and the 1:1 NAT server-reflexive ones (agent_gather_host.cpp), server-reflexive candidates from STUN
// servers (agent_gather_srflx.hpp), router port-mapped ones (agent_gather_portmap.hpp) and the relay candidate
// (agent_gather_relay.hpp).
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/ice/agent/agent_config.hpp"
#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/external_ip_mapper.hpp"
#include "core/ice/url.hpp"
#include "core/ice/util/local_addresses.hpp"
#include "core/net/socket_addr.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice {

class Agent;

// What one run gathers with: copies of the agent's settings and shared handles on its objects.
struct GatherParams {
  std::shared_ptr<AgentInternal> internal;
  std::vector<CandidateType> candidate_types;
  std::vector<Url> urls;
  std::vector<NetworkType> network_types;
  std::string mdns_name;
  MulticastDnsMode mdns_mode = MulticastDnsMode::Disabled;
  util::InterfaceFilter interface_filter;
  util::IpFilter ip_filter;
  std::shared_ptr<const ExternalIpMapper> ext_ip_mapper;
  UdpNetwork udp_network;
  bool include_loopback = false;
};

// The gathering tasks, one kind of candidate each.
enum class GatherTask : std::uint8_t { Host, ServerReflexive, PortMapping, ServerReflexiveMapped, Relay };

// The tasks a run starts, in order, for the configured candidate types: host for host; for server-reflexive
// (only without a UDP mux) the STUN queries, the router port mapping when udp4 is among the network types, and the
// 1:1 NAT server-reflexive candidates when the 1:1 mapper is of that type; relay for relay. A type listed twice
// starts its tasks twice; other types start nothing.
std::vector<GatherTask> gathering_plan(const GatherParams& params);

// The run: the tasks of the plan side by side, each handing its candidates to the agent as they come; when all have
// ended, the end-of-gathering marker and the state Complete. Failures inside the tasks are logged and never end the
// run.
boost::asio::awaitable<void> run_gathering(GatherParams params);

// The task that Agent::gather_candidates starts: run_gathering with the agent's settings.
boost::asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent);

// --- Shared by the gathering tasks.

// The address of "host:port" (an IPv6 literal in brackets or not) of the wanted family, the first the system
// gives, within the limit of a lookup (RELAY_UDP_RESOLVE_TIMEOUT). "No available ipv4 IP address found!" (or ipv6)
// when it gives none of that family.
boost::asio::awaitable<net::IoResult<net::SocketAddr>> resolve_server_address(boost::asio::any_io_executor executor,
                                                                              std::shared_ptr<runtime::Clock> clock,
                                                                              bool want_ipv4,
                                                                              std::string_view server);

// Tasks that one gathering task starts and waits for; the ones still running are aborted when the group goes, so
// that aborting the task that owns the group ends them too.
class TaskGroup {
 public:
  explicit TaskGroup(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(boost::asio::awaitable<void> task, std::string name);
  // Completes once every task started so far has ended.
  boost::asio::awaitable<void> join();

 private:
  boost::asio::any_io_executor executor_;
  std::vector<runtime::TaskHandle> tasks_;
};

inline constexpr std::string_view kGatherModule = "ice::gather";

// A warning of the gathering module.
void gather_warn(std::string_view text);
// Hands a candidate that gathering made to the agent.
void admit(const GatherParams& params, CandidatePtr candidate);

// The host candidates, one per usable local address (its own socket, or the agent's UDP mux).
boost::asio::awaitable<void> gather_candidates_local(std::shared_ptr<const GatherParams> params);
// The server-reflexive candidates of a 1:1 NAT mapping, one per UDP network type.
boost::asio::awaitable<void> gather_candidates_srflx_mapped(std::shared_ptr<const GatherParams> params);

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

}  // namespace zv::ice
