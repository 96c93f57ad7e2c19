#include "core/ice/agent/agent_gather.hpp"

#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/ice/util/port_range.hpp"
#include "core/net/udp_conn.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view kModule = "ice::gather";

void warn(std::string_view text) { runtime::trace::warn(kModule, text); }

// Admits a candidate that gathering made.
void admit(const GatherParams& p, CandidatePtr candidate) { p.internal->add_candidate(std::move(candidate)); }

asio::awaitable<void> gather_candidates_local(std::shared_ptr<const GatherParams> p) {
  const std::string role(p->internal->name());
  const auto locals = util::local_interfaces(util::host_interfaces(), p->interface_filter, p->ip_filter,
                                             p->network_types, p->include_loopback);
  for (const HostAddress& host :
       host_candidate_addresses(locals, p->mdns_mode, p->mdns_name, p->ext_ip_mapper.get(), role)) {
    auto socket = util::listen_udp_in_port_range(p->internal->executor(), p->udp_network.port_max,
                                                 p->udp_network.port_min, udp::endpoint(host.local_ip, 0));
    if (!socket) {
      warn(fmt::format("[{}]: could not listen {} {}: {}", role, "udp", host.local_ip.to_string(),
                       socket.error().text()));
      continue;
    }
    boost::system::error_code ec;
    const udp::endpoint local = socket->local_endpoint(ec);
    if (ec) {
      warn(fmt::format("[{}]: could not get local addr: {}", role, ec.message()));
      continue;
    }
    CandidateHostConfig config;
    config.base.network_name = "udp";
    config.base.address = host.address;
    config.base.port = local.port();
    config.base.component = 1;
    config.base.conn = net::adopt_udp_socket(std::move(*socket));
    auto candidate = std::move(config).new_candidate_host();
    Status made = candidate ? Status{} : Status(fail(candidate.error()));
    // A published mDNS name stands for this address, which checks and the socket use.
    if (made && p->mdns_mode == MulticastDnsMode::QueryAndGather) made = (*candidate)->set_ip(host.local_ip);
    if (!made) {
      warn(fmt::format("[{}]: Failed to create host candidate: {} {} {}: {}", role, "udp", host.address, local.port(),
                       made.error().text()));
      if (candidate) co_await close_socket(**candidate);
      continue;
    }
    admit(*p, std::move(*candidate));
  }
}

asio::awaitable<void> gather_srflx_mapped_for(std::shared_ptr<const GatherParams> p, NetworkType type) {
  const std::string role(p->internal->name());
  const std::string type_text(to_text(type));
  const asio::ip::address wildcard =
      type == NetworkType::Udp4 ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::address_v6::any();
  auto socket = util::listen_udp_in_port_range(p->internal->executor(), p->udp_network.port_max,
                                               p->udp_network.port_min, udp::endpoint(wildcard, 0));
  if (!socket) {
    warn(fmt::format("[{}]: Failed to listen {}: {}", role, type_text, socket.error().text()));
    co_return;
  }
  boost::system::error_code ec;
  const udp::endpoint local = socket->local_endpoint(ec);
  if (ec) co_return;
  if (!p->ext_ip_mapper) {
    runtime::trace::error(kModule, fmt::format("[{}]: ext_ip_mapper is None in gather_candidates_srflx_mapped", role));
    co_return;
  }
  // Bound to the wildcard address, the socket finds only a mapper's single address or an entry for the wildcard.
  auto external = p->ext_ip_mapper->find_external_ip(local.address().to_string());
  if (!external) {
    warn(fmt::format("[{}]: 1:1 NAT mapping is enabled but no external IP is found for {}: {}", role,
                     net::addr_text(net::SocketAddr{local.address(), local.port()}), external.error().text()));
    co_return;
  }
  CandidateServerReflexiveConfig config;
  config.base.network_name = type_text;
  config.base.address = external->to_string();
  config.base.port = local.port();
  config.base.component = 1;
  config.base.conn = net::adopt_udp_socket(std::move(*socket));
  config.related_address = local.address().to_string();
  config.related_port = local.port();
  auto candidate = std::move(config).new_candidate_server_reflexive();
  if (!candidate) {
    warn(fmt::format("[{}]: Failed to create server reflexive candidate: {} {} {}: {}", role, type_text,
                     external->to_string(), local.port(), candidate.error().text()));
    co_return;
  }
  admit(*p, std::move(*candidate));
}

// One task per UDP network type, side by side.
asio::awaitable<void> gather_candidates_srflx_mapped(std::shared_ptr<const GatherParams> p) {
  std::vector<runtime::TaskHandle> tasks;
  for (const NetworkType type : p->network_types) {
    if (type == NetworkType::Tcp4 || type == NetworkType::Tcp6) continue;
    tasks.push_back(runtime::spawn(p->internal->executor(), gather_srflx_mapped_for(p, type), "ice gather srflx 1:1"));
  }
  for (const auto& task : tasks) co_await task.join();
}

}  // namespace

std::vector<HostAddress> host_candidate_addresses(const std::set<asio::ip::address>& locals, MulticastDnsMode mode,
                                                  const std::string& mdns_name, const ExternalIpMapper* mapper,
                                                  std::string_view role) {
  std::vector<HostAddress> out;
  for (const auto& ip : locals) {
    std::string address = ip.to_string();
    if (mode == MulticastDnsMode::QueryAndGather) {
      address = mdns_name;
    } else if (mapper != nullptr && mapper->candidate_type() == CandidateType::Host) {
      if (auto external = mapper->find_external_ip(address)) {
        address = external->to_string();
      } else {
        warn(fmt::format("[{}]: 1:1 NAT mapping is enabled but no external IP is found for {}", role, address));
      }
    }
    out.push_back(HostAddress{ip, std::move(address)});
  }
  return out;
}

asio::awaitable<void> run_gathering(GatherParams params) {
  const auto p = std::make_shared<const GatherParams>(std::move(params));
  const auto& executor = p->internal->executor();
  std::vector<runtime::TaskHandle> tasks;
  for (const CandidateType type : p->candidate_types) {
    switch (type) {
      case CandidateType::Host:
        tasks.push_back(runtime::spawn(executor, gather_candidates_local(p), "ice gather host"));
        break;
      case CandidateType::ServerReflexive:
        if (p->ext_ip_mapper && p->ext_ip_mapper->candidate_type() == CandidateType::ServerReflexive) {
          tasks.push_back(runtime::spawn(executor, gather_candidates_srflx_mapped(p), "ice gather srflx 1:1"));
        }
        break;
      default: break;
    }
  }
  for (const auto& task : tasks) co_await task.join();
  // The marker goes out once, after every candidate of every task, and before the state reads Complete.
  if (p->internal->gathering_state() != GatheringState::Complete) p->internal->notify_candidate(nullptr);
  p->internal->set_gathering_state(GatheringState::Complete);
}

asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent) {
  const AgentConfig& config = agent->config();
  GatherParams params;
  params.internal = agent->internal();
  params.candidate_types = agent->candidate_types();
  params.network_types = config.network_types;
  params.mdns_name = agent->mdns_name();
  params.mdns_mode = config.multicast_dns_mode;
  params.interface_filter = config.interface_filter;
  params.ip_filter = config.ip_filter;
  params.ext_ip_mapper = agent->ext_ip_mapper();
  params.udp_network = config.udp_network;
  params.include_loopback = config.include_loopback;
  agent.reset();  // the run keeps what it needs, not the agent
  co_await run_gathering(std::move(params));
}

}  // namespace zv::ice
