#include "core/ice/agent/agent_gather_portmap.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/agent/portmap_conn.hpp"
#include "core/ice/agent/portmap_natpmp_pcp.hpp"
#include "core/ice/agent/portmap_upnp.hpp"
#include "core/ice/util/port_range.hpp"
#include "core/net/udp_conn.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::udp;
using portmap::Ipv4;
using portmap::PortMapping;

// Test programs set ZV_ROUTER_PROTOCOLS=namespaces-only so that no test speaks to the routers of the machine's
// own network: the protocols then run only on threads inside a named network namespace (`ip netns`), which the
// tests create.
bool router_protocols_allowed() {
  const char* rule = std::getenv("ZV_ROUTER_PROTOCOLS");
  if (rule == nullptr || std::string_view(rule) != "namespaces-only") return true;
  struct stat ours {};
  if (stat("/proc/thread-self/ns/net", &ours) != 0) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    struct stat named {};
    if (stat(entry.path().c_str(), &named) == 0 && named.st_ino == ours.st_ino && named.st_dev == ours.st_dev) {
      return true;
    }
  }
  return false;
}

// What the attempts of one acquisition gave: the NAT-PMP/PCP (or cached) mapping and the UPnP-IGD one.
using Outcome = std::pair<std::optional<PortMapping>, std::optional<PortMapping>>;

// Attempts run in a task of their own, shared with the gatherer that waits for them.
struct AttemptRun {
  std::mutex mutex;
  bool finished = false;
  bool abandoned = false;
  Outcome outcome;
  runtime::CloseToken done;
};

void release_all(const asio::any_io_executor& executor, const std::shared_ptr<runtime::Clock>& clock,
                 const Outcome& outcome) {
  for (const auto* mapping : {&outcome.first, &outcome.second}) {
    if (*mapping) portmap::release_in_background(executor, clock, (*mapping)->release);
  }
}

asio::awaitable<void> run_attempts(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                   std::shared_ptr<AttemptRun> run, asio::awaitable<Outcome> attempts) {
  Outcome outcome = co_await std::move(attempts);
  bool abandoned = false;
  {
    std::lock_guard lock(run->mutex);
    run->finished = true;
    abandoned = run->abandoned;
    if (!abandoned) run->outcome = std::move(outcome);
  }
  // Nobody waits for these any more: what the routers granted goes back.
  if (abandoned) release_all(executor, clock, outcome);
  run->done.close();
}

// The gatherer's claim on the attempts: it takes their outcome once it is there, or gives them up, and a claim
// dropped unused (the gatherer was aborted) gives them up as well.
class AttemptClaim {
 public:
  AttemptClaim(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock, std::shared_ptr<AttemptRun> run)
      : executor_(std::move(executor)), clock_(std::move(clock)), run_(std::move(run)) {}
  ~AttemptClaim() {
    if (!claimed_) release_all(executor_, clock_, claim());
  }
  AttemptClaim(const AttemptClaim&) = delete;
  AttemptClaim& operator=(const AttemptClaim&) = delete;

  // The outcome when the attempts have finished; else nothing, and the attempts are abandoned.
  Outcome claim() {
    claimed_ = true;
    std::lock_guard lock(run_->mutex);
    if (!run_->finished) {
      run_->abandoned = true;
      return {};
    }
    return std::move(run_->outcome);
  }

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  std::shared_ptr<AttemptRun> run_;
  bool claimed_ = false;
};

// Runs `attempts` in a task of its own and waits for them, until `deadline` when there is one. Mappings that come
// after the wait ended (the deadline, or an abort of the caller) are released.
asio::awaitable<Outcome> claim_attempts(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                        asio::awaitable<Outcome> attempts,
                                        std::optional<runtime::Clock::TimePoint> deadline) {
  auto run = std::make_shared<AttemptRun>();
  AttemptClaim claim(executor, clock, run);
  runtime::spawn(executor, run_attempts(executor, clock, run, std::move(attempts)), "portmap attempts");
  if (deadline) {
    (void)co_await (run->done.wait() || clock->sleep_until(*deadline));
  } else {
    co_await run->done.wait();
  }
  co_return claim.claim();
}

asio::awaitable<Outcome> both_methods(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                      Ipv4 local_addr, std::uint16_t local_port) {
  auto [natpmp_pcp, upnp] = co_await (portmap::map_via_natpmp_pcp(executor, clock, local_addr, local_port) &&
                                      portmap::map_via_upnp_igd(executor, clock, local_addr, local_port));
  co_return Outcome{std::move(natpmp_pcp), std::move(upnp)};
}

// The cached method alone, with its gateway or service: no guessing, no search, no description.
asio::awaitable<Outcome> cached_method(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                       portmap::PortMapProtocol method, Ipv4 local_addr, std::uint16_t local_port) {
  if (const auto* upnp = std::get_if<portmap::UpnpIgdProtocol>(&method)) {
    auto mapping = co_await portmap::upnp_add_mapping(executor, clock, upnp->service, local_addr, local_port);
    co_return Outcome{mapping ? std::optional<PortMapping>(std::move(*mapping)) : std::nullopt, std::nullopt};
  }
  if (const auto* pcp = std::get_if<portmap::PcpProtocol>(&method)) {
    co_return Outcome{co_await portmap::try_pcp_mapping(executor, clock, pcp->gateway, local_addr, local_port),
                      std::nullopt};
  }
  const auto& natpmp = std::get<portmap::NatPmpProtocol>(method);
  co_return Outcome{co_await portmap::try_natpmp_mapping(executor, clock, natpmp.gateway, local_addr, local_port),
                    std::nullopt};
}

asio::awaitable<void> gather_portmap_candidate(std::shared_ptr<const GatherParams> p, Ipv4 local_addr) {
  const auto executor = p->internal->executor();
  const auto clock = p->internal->clock();
  auto socket = util::listen_udp_in_port_range(executor, p->udp_network.port_max, p->udp_network.port_min,
                                               udp::endpoint(local_addr, 0));
  if (!socket) co_return;
  boost::system::error_code ec;
  const udp::endpoint local = socket->local_endpoint(ec);
  const auto conn = net::adopt_udp_socket(std::move(*socket));
  if (ec) {
    co_await conn->close();
    co_return;
  }
  auto mapping = co_await portmap::acquire_mapping(executor, clock, portmap::process_mapping_cache(), local_addr,
                                                   local.port());
  if (!mapping) {
    co_await conn->close();
    co_return;
  }
  const auto mapped = portmap::PortMappedConn::create(executor, clock, conn, *mapping);
  CandidateServerReflexiveConfig config;
  config.base.network_name = "udp4";
  config.base.address = mapping->external_addr.to_string();
  config.base.port = mapping->external_port;
  config.base.component = 1;
  config.base.preset_priority = PORTMAP_CANDIDATE_PRIORITY;
  config.base.conn = mapped;
  config.related_address = local_addr.to_string();
  config.related_port = local.port();
  const std::string role = p->internal->is_controlling() ? "controlling" : "controlled";
  auto candidate = std::move(config).new_candidate_server_reflexive();
  if (!candidate) {
    gather_warn(fmt::format("[{}]: Failed to create {} portmap candidate {}:{}: {}", role, mapping->protocol_name,
                            mapping->external_addr.to_string(), mapping->external_port, candidate.error().text()));
    // The socket goes, and with it the router's mapping.
    co_await mapped->close();
    co_return;
  }
  admit(*p, std::move(*candidate));
  runtime::trace::info(kGatherModule, fmt::format("[{}]: Gathered {} router portmap candidate {}:{} -> {}:{}", role,
                                                  mapping->protocol_name, local_addr.to_string(), local.port(),
                                                  mapping->external_addr.to_string(), mapping->external_port));
}

}  // namespace

std::vector<Ipv4> portmap_addresses(const std::vector<asio::ip::address>& locals) {
  std::vector<Ipv4> selected;
  for (const auto& ip : locals) {
    if (selected.size() == PORTMAP_ADDRESSES_PER_GATHERING) break;
    if (!ip.is_v4() || !portmap::is_private_lan_ipv4(ip.to_v4())) continue;
    if (std::ranges::find(selected, ip.to_v4()) == selected.end()) selected.push_back(ip.to_v4());
  }
  return selected;
}

namespace portmap {

asio::awaitable<std::optional<PortMapping>> discover_mapping(asio::any_io_executor executor,
                                                             std::shared_ptr<runtime::Clock> clock, Ipv4 local_addr,
                                                             std::uint16_t local_port) {
  const auto deadline = clock->monotonic() + PORTMAP_DISCOVERY_DEADLINE;
  auto [natpmp_pcp, upnp] =
      co_await claim_attempts(executor, clock, both_methods(executor, clock, local_addr, local_port), deadline);
  if (natpmp_pcp) {
    // A router that speaks both may have answered both with one and the same forward: removing that would
    // take the chosen mapping with it.
    const bool same_forward = upnp && upnp->external_addr == natpmp_pcp->external_addr &&
                              upnp->external_port == natpmp_pcp->external_port;
    if (upnp && !same_forward) release_in_background(executor, clock, upnp->release);
    co_return natpmp_pcp;
  }
  co_return upnp;
}

asio::awaitable<std::optional<PortMapping>> acquire_mapping(asio::any_io_executor executor,
                                                            std::shared_ptr<runtime::Clock> clock, MappingCache& cache,
                                                            Ipv4 local_addr, std::uint16_t local_port) {
  if (!is_private_lan_ipv4(local_addr) || local_port == 0 || !router_protocols_allowed()) co_return std::nullopt;
  if (const auto cached = cache.get(local_addr, clock->monotonic())) {
    const auto* method = std::get_if<PortMapProtocol>(&*cached);
    if (method == nullptr) co_return std::nullopt;
    auto mapping = (co_await claim_attempts(executor, clock,
                                            cached_method(executor, clock, *method, local_addr, local_port),
                                            std::nullopt))
                       .first;
    if (mapping) co_return mapping;
  }
  auto mapping = co_await discover_mapping(executor, clock, local_addr, local_port);
  cache.set(local_addr, mapping ? CachedState(mapping->protocol) : CachedState(UnsupportedMark{}), clock->monotonic());
  co_return mapping;
}

}  // namespace portmap

asio::awaitable<void> gather_candidates_portmap(std::shared_ptr<const GatherParams> p) {
  const NetworkType udp4[] = {NetworkType::Udp4};
  const auto locals = util::local_interfaces(util::host_interfaces(), p->interface_filter, p->ip_filter, udp4, false);
  const auto clock = p->internal->clock();
  TaskGroup tasks(p->internal->executor());
  for (const Ipv4& local_addr : portmap_addresses({locals.begin(), locals.end()})) {
    if (portmap::process_mapping_cache().is_unsupported(local_addr, clock->monotonic())) continue;
    tasks.spawn(gather_portmap_candidate(p, local_addr), "ice gather portmap");
  }
  co_await tasks.join();
}

}  // namespace zv::ice
