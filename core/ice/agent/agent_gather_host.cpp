// Host candidates and the server-reflexive candidates of a 1:1 NAT mapping.
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/ice/udp_mux/udp_mux.hpp"
#include "core/ice/util/port_range.hpp"
#include "core/net/udp_conn.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

asio::awaitable<void> gather_local_own_sockets(std::shared_ptr<const GatherParams> p) {
  const std::string role(p->internal->name());
  const auto locals = util::local_interfaces(util::host_interfaces(), p->interface_filter, p->ip_filter,
                                             p->network_types, p->include_loopback);
  for (const HostAddress& host :
       host_candidate_addresses(locals, p->mdns_mode, p->mdns_name, p->ext_ip_mapper.get(), role)) {
    auto socket = util::listen_udp_in_port_range(p->internal->executor(), p->udp_network.port_max,
                                                 p->udp_network.port_min, udp::endpoint(host.local_ip, 0));
    if (!socket) {
      gather_warn(fmt::format("[{}]: could not listen {} {}: {}", role, "udp", host.local_ip.to_string(),
                       socket.error().text()));
      continue;
    }
    boost::system::error_code ec;
    const udp::endpoint local = socket->local_endpoint(ec);
    if (ec) {
      gather_warn(fmt::format("[{}]: could not get local addr: {}", role, ec.message()));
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
      gather_warn(fmt::format("[{}]: Failed to create host candidate: {} {} {}: {}", role, "udp", host.address, local.port(),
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
    gather_warn(fmt::format("[{}]: Failed to listen {}: {}", role, type_text, socket.error().text()));
    co_return;
  }
  boost::system::error_code ec;
  const udp::endpoint local = socket->local_endpoint(ec);
  if (ec) co_return;
  if (!p->ext_ip_mapper) {
    runtime::trace::error(kGatherModule, fmt::format("[{}]: ext_ip_mapper is None in gather_candidates_srflx_mapped", role));
    co_return;
  }
  // Bound to the wildcard address, the socket finds only a mapper's single address or an entry for the wildcard.
  auto external = p->ext_ip_mapper->find_external_ip(local.address().to_string());
  if (!external) {
    gather_warn(fmt::format("[{}]: 1:1 NAT mapping is enabled but no external IP is found for {}: {}", role,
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
    gather_warn(fmt::format("[{}]: Failed to create server reflexive candidate: {} {} {}: {}", role, type_text,
                     external->to_string(), local.port(), candidate.error().text()));
    co_return;
  }
  admit(*p, std::move(*candidate));
}


// With a UDP mux every host candidate shares the mux's connection for the agent's username fragment, at the
// mux socket's port. The first failure ends the step; candidates added before it stay.
asio::awaitable<void> gather_local_on_mux(std::shared_ptr<const GatherParams> p) {
  std::vector<NetworkType> types;
  std::ranges::copy_if(p->network_types, std::back_inserter(types),
                       [](NetworkType t) { return t == NetworkType::Udp4 || t == NetworkType::Udp6; });
  const auto locals = util::local_interfaces(util::host_interfaces(), p->interface_filter, p->ip_filter, types,
                                             p->include_loopback);
  std::vector<asio::ip::address> addresses;
  const ExternalIpMapper* mapper = p->ext_ip_mapper.get();
  for (const auto& ip : locals) {
    if (mapper == nullptr || mapper->candidate_type() != CandidateType::Host) {
      addresses.push_back(ip);
    } else if (auto external = mapper->find_external_ip(ip.to_string())) {
      addresses.push_back(*external);
    } else {
      gather_warn(fmt::format("1:1 NAT mapping is enabled but not external IP is found for {}: {}", ip.to_string(),
                              external.error().text()));
    }
  }
  auto failed = [](const std::string& why) {
    runtime::trace::error(kGatherModule, fmt::format("Failed to gather local candidates using UDP mux: {}", why));
  };
  if (addresses.empty()) co_return failed(Error(ErrorKind::ErrCandidateIpNotFound).text());
  auto conn = p->udp_network.mux->get_conn(p->internal->credentials().local_ufrag);
  if (!conn) co_return failed(conn.error().text);
  const auto local = (*conn)->local_addr();
  if (!local) co_return failed(local.error().text);
  for (const auto& ip : addresses) {
    CandidateHostConfig config;
    config.base.network_name = "udp";
    config.base.address = ip.to_string();
    config.base.port = local->port;
    config.base.component = 1;
    config.base.conn = *conn;
    auto candidate = std::move(config).new_candidate_host();
    if (!candidate) co_return failed(candidate.error().text());
    admit(*p, std::move(*candidate));
  }
}

}  // namespace

asio::awaitable<void> gather_candidates_local(std::shared_ptr<const GatherParams> p) {
  if (p->udp_network.mux) {
    co_await gather_local_on_mux(std::move(p));
  } else {
    co_await gather_local_own_sockets(std::move(p));
  }
}

// One task per UDP network type, side by side.
asio::awaitable<void> gather_candidates_srflx_mapped(std::shared_ptr<const GatherParams> p) {
  TaskGroup tasks(p->internal->executor());
  for (const NetworkType type : p->network_types) {
    if (is_tcp(type)) continue;
    tasks.spawn(gather_srflx_mapped_for(p, type), "ice gather srflx 1:1");
  }
  co_await tasks.join();
}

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
        gather_warn(fmt::format("[{}]: 1:1 NAT mapping is enabled but no external IP is found for {}", role, address));
      }
    }
    out.push_back(HostAddress{ip, std::move(address)});
  }
  return out;
}

}  // namespace zv::ice
