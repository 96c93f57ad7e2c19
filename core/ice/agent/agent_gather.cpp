#include "core/ice/agent/agent_gather.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/ice/agent/agent.hpp"
#include "core/ice/agent/agent_gather_portmap.hpp"
#include "core/ice/agent/agent_gather_relay.hpp"
#include "core/ice/agent/agent_gather_srflx.hpp"
#include "core/ice/util/resolve.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

namespace asio = boost::asio;

void gather_warn(std::string_view text) { runtime::trace::warn(kGatherModule, text); }

void admit(const GatherParams& p, CandidatePtr candidate) { p.internal->add_candidate(std::move(candidate)); }

TaskGroup::~TaskGroup() {
  for (const auto& task : tasks_) task.abort();
}

void TaskGroup::spawn(asio::awaitable<void> task, std::string name) {
  tasks_.push_back(runtime::spawn(executor_, std::move(task), std::move(name)));
}

asio::awaitable<void> TaskGroup::join() {
  for (const auto& task : tasks_) co_await task.join();
}

std::vector<GatherTask> gathering_plan(const GatherParams& p) {
  std::vector<GatherTask> plan;
  const bool udp4 = std::ranges::find(p.network_types, NetworkType::Udp4) != p.network_types.end();
  for (const CandidateType type : p.candidate_types) {
    switch (type) {
      case CandidateType::Host: plan.push_back(GatherTask::Host); break;
      case CandidateType::ServerReflexive:
        // A mux shares one socket whose public address is not ours to ask for per candidate.
        if (p.udp_network.mux) break;
        plan.push_back(GatherTask::ServerReflexive);
        if (udp4) plan.push_back(GatherTask::PortMapping);
        if (p.ext_ip_mapper && p.ext_ip_mapper->candidate_type() == CandidateType::ServerReflexive) {
          plan.push_back(GatherTask::ServerReflexiveMapped);
        }
        break;
      case CandidateType::Relay: plan.push_back(GatherTask::Relay); break;
      default: break;
    }
  }
  return plan;
}

asio::awaitable<void> run_gathering(GatherParams params) {
  const auto p = std::make_shared<const GatherParams>(std::move(params));
  TaskGroup tasks(p->internal->executor());
  for (const GatherTask task : gathering_plan(*p)) {
    switch (task) {
      case GatherTask::Host: tasks.spawn(gather_candidates_local(p), "ice gather host"); break;
      case GatherTask::ServerReflexive: tasks.spawn(gather_candidates_srflx(p), "ice gather srflx"); break;
      case GatherTask::PortMapping: tasks.spawn(gather_candidates_portmap(p), "ice gather portmap"); break;
      case GatherTask::ServerReflexiveMapped:
        tasks.spawn(gather_candidates_srflx_mapped(p), "ice gather srflx 1:1");
        break;
      case GatherTask::Relay: tasks.spawn(gather_candidates_relay(p), "ice gather relay"); break;
    }
  }
  co_await tasks.join();
  // The marker goes out once, after every candidate of every task, and before the state reads Complete.
  if (p->internal->gathering_state() != GatheringState::Complete) p->internal->notify_candidate(nullptr);
  p->internal->set_gathering_state(GatheringState::Complete);
}

asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent) {
  const AgentConfig& config = agent->config();
  GatherParams params;
  params.internal = agent->internal();
  params.candidate_types = agent->candidate_types();
  params.urls = config.urls;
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

asio::awaitable<net::IoResult<net::SocketAddr>> resolve_server_address(asio::any_io_executor executor,
                                                                       std::shared_ptr<runtime::Clock> clock,
                                                                       bool want_ipv4, std::string_view server) {
  const auto colon = server.rfind(':');
  std::string_view host = server.substr(0, colon == std::string_view::npos ? server.size() : colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::uint16_t port = 0;
  const std::string_view port_text = colon == std::string_view::npos ? "" : server.substr(colon + 1);
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size()) {
    co_return std::unexpected(net::IoError{net::IoErrorKind::InvalidInput, "invalid server address " + std::string(server)});
  }
  auto addresses = co_await util::resolve_host(std::move(executor), std::move(clock), std::string(host), port,
                                               RELAY_UDP_RESOLVE_TIMEOUT);
  if (!addresses) co_return std::unexpected(addresses.error());
  for (const auto& address : *addresses) {
    if (address.ip.is_v4() == want_ipv4) co_return address;
  }
  co_return std::unexpected(net::IoError{
      net::IoErrorKind::Other, fmt::format("No available {} IP address found!", want_ipv4 ? "ipv4" : "ipv6")});
}

}  // namespace zv::ice
