#include "core/ice/agent/agent_gather_srflx.hpp"

#include <algorithm>
#include <map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/util/port_range.hpp"
#include "core/net/udp_conn.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
namespace trace = runtime::trace;
using namespace asio::experimental::awaitable_operators;
using asio::ip::udp;
using runtime::Clock;

constexpr std::uint32_t kSrflxPriority = 1694498815;

std::int64_t whole_millis(Clock::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// One Binding request to `server`, sent again on the RFC 8489 schedule until an answer from `server` arrives or
// STUN_GATHER_TIMEOUT has passed; the mapped address, or why there is none.
asio::awaitable<std::expected<net::SocketAddr, std::string>> binding_exchange(net::DatagramConn& conn,
                                                                              const net::SocketAddr& server,
                                                                              Clock& clock) {
  const auto request =
      stun::Message::create(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                            stun::new_transaction_id());
  const auto deadline = clock.monotonic() + STUN_GATHER_TIMEOUT;
  auto next_send = clock.monotonic();
  Clock::Duration rto = STUN_INITIAL_RTO;
  std::vector<std::uint8_t> buffer(STUN_READ_BUFFER);
  for (;;) {
    const auto now = clock.monotonic();
    if (now >= deadline) co_return std::unexpected("no answer within 3s");
    if (now >= next_send) {
      if (auto sent = co_await conn.send_to(request.raw(), server); !sent) co_return std::unexpected(sent.error().text);
      next_send = now + rto;
      rto *= 2;
    }
    auto outcome = co_await (conn.recv_from(buffer) || clock.sleep_until(std::min(next_send, deadline)));
    if (outcome.index() == 1) continue;
    const auto& received = std::get<0>(outcome);
    if (!received) co_return std::unexpected(received.error().text);
    // Anyone can send to the port: only the server's answer counts.
    if (received->from != server) {
      trace::debug(kGatherModule, "ignoring a datagram from another address than the STUN server",
                   {{"from", net::addr_text(received->from)}});
      continue;
    }
    auto message = stun::Message::decode(std::span(buffer.data(), received->size));
    if (!message) co_return std::unexpected(message.error().text());
    if (message->transaction_id() != request.transaction_id()) co_return std::unexpected("transaction id mismatch");
    auto mapped = stun::XorMappedAddress::get_from(*message);
    if (!mapped) co_return std::unexpected(mapped.error().text());
    co_return net::SocketAddr{mapped->address.ip, mapped->address.port};
  }
}

asio::awaitable<void> query_stun_server(std::shared_ptr<const GatherParams> p, Url url, NetworkType type,
                                        std::shared_ptr<SrflxGatherState> state, bool multi_server) {
  const std::string role(p->internal->name());
  const std::string type_text(to_text(type));
  const std::string server_text = url.host + ":" + std::to_string(url.port);
  const auto clock = p->internal->clock();
  const bool v4 = type == NetworkType::Udp4;
  auto server = co_await resolve_server_address(p->internal->executor(), clock, v4, server_text);
  if (!server) {
    gather_warn(fmt::format("[{}]: failed to resolve stun host: {}: {}", role, server_text, server.error().text));
    co_return;
  }
  if (is_fake_ip(server->ip)) {
    trace::debug(kGatherModule, fmt::format("[{}]: skipping Fake-IP STUN server {} ({})", role, server_text,
                                      server->ip.to_string()));
    co_return;
  }
  const asio::ip::address wildcard = v4 ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::address_v6::any();
  auto socket = util::listen_udp_in_port_range(p->internal->executor(), p->udp_network.port_max,
                                               p->udp_network.port_min, udp::endpoint(wildcard, 0));
  if (!socket) {
    gather_warn(fmt::format("[{}]: Failed to listen for {}: {}", role, net::addr_text(*server), socket.error().text()));
    co_return;
  }
  boost::system::error_code ec;
  const udp::endpoint local = socket->local_endpoint(ec);
  if (ec) co_return;
  const auto conn = net::adopt_udp_socket(std::move(*socket));
  const auto start = clock->monotonic();
  const auto mapped = co_await binding_exchange(*conn, *server, *clock);
  const auto rtt = clock->monotonic() - start;
  if (!mapped) {
    gather_warn(fmt::format("[{}]: could not get server reflexive address {} {}: {}", role, type_text, url.text(),
                     mapped.error()));
    co_await conn->close();
    co_return;
  }
  const auto judged = state->judge(mapped->ip, rtt);
  if (judged.verdict != SrflxGatherState::Verdict::Keep) {
    if (judged.verdict == SrflxGatherState::Verdict::VpnProxied) {
      trace::info(kGatherModule, fmt::format("[{}]: skipping slow VPN-proxied srflx {}:{} via {} ({}ms vs direct {} {}ms)",
                                       role, mapped->ip.to_string(), mapped->port, server_text, whole_millis(rtt),
                                       judged.fastest_ip.to_string(), whole_millis(judged.fastest_rtt)));
    }
    co_await conn->close();
    co_return;
  }
  CandidateServerReflexiveConfig config;
  config.base.network_name = type_text;
  config.base.address = mapped->ip.to_string();
  config.base.port = mapped->port;
  config.base.component = 1;
  config.base.preset_priority = multi_server ? srflx_priority(rtt) : 0;
  config.base.conn = conn;
  config.related_address = local.address().to_string();
  config.related_port = local.port();
  auto candidate = std::move(config).new_candidate_server_reflexive();
  if (!candidate) {
    gather_warn(fmt::format("[{}]: Failed to create server reflexive candidate: {} {} {}: {}", role, type_text,
                     mapped->ip.to_string(), mapped->port, candidate.error().text()));
    co_await conn->close();
    co_return;
  }
  admit(*p, std::move(*candidate));
}

// An IP literal can only be asked over its own family: the other pass skips it instead of failing to resolve it.
bool is_literal_of_other_family(const Url& url, NetworkType type) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(url.host, ec);
  return !ec && ip.is_v4() != (type == NetworkType::Udp4);
}

}  // namespace

std::vector<Url> stun_server_list(const std::vector<Url>& urls) {
  std::vector<Url> servers;
  std::set<std::pair<std::string, std::uint16_t>> seen;
  for (const Url& url : urls) {
    if (url.proto == ProtoType::Tcp || url.scheme == SchemeType::Stuns || url.scheme == SchemeType::Turns) continue;
    if (url.scheme != SchemeType::Stun && url.scheme != SchemeType::Turn) continue;
    std::string host = url.host;
    std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (seen.emplace(std::move(host), url.port).second) servers.push_back(url);
  }
  return servers;
}

bool is_fake_ip(const asio::ip::address& ip) {
  if (!ip.is_v4()) return false;
  const auto b = ip.to_v4().to_bytes();
  return (b[0] == 198 && (b[1] == 18 || b[1] == 19)) || (b[0] == 6 && b[1] == 6) ||
         ip.to_v4() == asio::ip::make_address_v4("10.10.10.10");
}

std::uint32_t srflx_priority(Clock::Duration rtt) {
  const std::int64_t ms = std::clamp<std::int64_t>(whole_millis(rtt), 0, RTT_PRIORITY_CAP_MS);
  return kSrflxPriority - RTT_PRIORITY_STEP * static_cast<std::uint32_t>(ms);
}

SrflxGatherState::Judgement SrflxGatherState::judge(const asio::ip::address& ip, Clock::Duration rtt) {
  std::lock_guard lock(mutex_);
  if (!seen_ips_.insert(ip).second) return Judgement{Verdict::Duplicate, {}, {}};
  if (!fastest_) {
    fastest_.emplace(ip, rtt);
    return Judgement{};
  }
  const auto [fastest_ip, fastest_rtt] = *fastest_;
  if (ip != fastest_ip && fastest_rtt <= DIRECT_RTT_CEILING && rtt >= fastest_rtt + VPN_EXTRA_RTT) {
    return Judgement{Verdict::VpnProxied, fastest_ip, fastest_rtt};
  }
  if (rtt < fastest_rtt) fastest_.emplace(ip, rtt);
  return Judgement{};
}

asio::awaitable<void> gather_candidates_srflx(std::shared_ptr<const GatherParams> p) {
  const auto servers = stun_server_list(p->urls);
  TaskGroup queries(p->internal->executor());
  for (const NetworkType type : p->network_types) {
    if (is_tcp(type)) continue;
    auto state = std::make_shared<SrflxGatherState>();
    for (const Url& server : servers) {
      if (is_literal_of_other_family(server, type)) continue;
      queries.spawn(query_stun_server(p, server, type, state, servers.size() > 1), "ice gather srflx query");
    }
  }
  co_await queries.join();
}

}  // namespace zv::ice
