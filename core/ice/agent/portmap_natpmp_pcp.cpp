#include "core/ice/agent/portmap_natpmp_pcp.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/ice/agent/portmap_upnp.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/random.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr std::uint8_t kPcpVersion = 2;
constexpr std::uint8_t kPcpOpMap = 1;
constexpr std::uint8_t kPcpAnswerBit = 0x80;
constexpr std::uint8_t kUdpProtocolNumber = 17;
constexpr std::uint8_t kNatPmpVersion = 0;
constexpr std::uint8_t kNatPmpOpExternalIp = 0;
constexpr std::uint8_t kNatPmpOpMapUdp = 1;
constexpr std::uint8_t kNatPmpAnswerBit = 0x80;

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, static_cast<std::uint16_t>(value >> 16));
  put_u16(at + 2, static_cast<std::uint16_t>(value));
}
std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }
std::uint32_t get_u32(const std::uint8_t* at) {
  return (std::uint32_t{get_u16(at)} << 16) | get_u16(at + 2);
}

// An IPv4 address in a 16-byte PCP address field: ten zero bytes, FF FF, the four address bytes.
void put_mapped_ipv4(std::uint8_t* at, const Ipv4& ip) {
  std::fill(at, at + 10, 0);
  at[10] = 0xFF;
  at[11] = 0xFF;
  const auto bytes = ip.to_bytes();
  std::copy(bytes.begin(), bytes.end(), at + 12);
}

// One request sent once to the gateway's port, and the first datagram back within NATPMP_PCP_ANSWER_WAIT when it
// comes from the gateway's IPv4 address (any source port); none otherwise.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> exchange(net::DatagramConn& conn, runtime::Clock& clock,
                                                                   const Ipv4& gateway,
                                                                   std::span<const std::uint8_t> request,
                                                                   std::size_t answer_buffer) {
  const net::SocketAddr server{gateway, NATPMP_PCP_SERVER_PORT};
  if (!co_await conn.send_to(request, server)) co_return std::nullopt;
  std::vector<std::uint8_t> buffer(answer_buffer);
  auto outcome = co_await (conn.recv_from(buffer) || clock.sleep_for(NATPMP_PCP_ANSWER_WAIT));
  if (outcome.index() != 0) co_return std::nullopt;
  const auto& received = std::get<0>(outcome);
  if (!received || !received->from.ip.is_v4() || received->from.ip.to_v4() != gateway) co_return std::nullopt;
  buffer.resize(std::min(received->size, buffer.size()));
  co_return buffer;
}

std::shared_ptr<net::DatagramConn> bind_on(asio::any_io_executor executor, const Ipv4& local) {
  auto conn = net::bind_udp(std::move(executor), net::SocketAddr{local, 0});
  return conn ? *conn : nullptr;
}

// One MAP exchange from a fresh socket on `local_addr`, closed before it returns.
asio::awaitable<std::optional<PcpMapAnswer>> pcp_map(asio::any_io_executor executor,
                                                     std::shared_ptr<runtime::Clock> clock, Ipv4 gateway,
                                                     Ipv4 local_addr, std::uint16_t local_port,
                                                     std::uint16_t suggested_port, PcpNonce nonce) {
  const auto conn = bind_on(executor, local_addr);
  if (!conn) co_return std::nullopt;
  const auto request = build_pcp_map_request(local_addr, local_port, suggested_port, NATPMP_PCP_LIFETIME_SECS, nonce);
  const auto answer = co_await exchange(*conn, *clock, gateway, request, PCP_ANSWER_BUFFER);
  co_await conn->close();
  if (!answer) co_return std::nullopt;
  co_return parse_pcp_map_response(*answer, nonce, local_port);
}

// One NAT-PMP UDP map exchange on `conn`.
asio::awaitable<std::optional<NatPmpMapAnswer>> natpmp_map(net::DatagramConn& conn, runtime::Clock& clock,
                                                           Ipv4 gateway, std::uint16_t local_port,
                                                           std::uint16_t suggested_port) {
  const auto answer = co_await exchange(conn, clock, gateway,
                                        build_natpmp_map_request(local_port, suggested_port, NATPMP_PCP_LIFETIME_SECS),
                                        NATPMP_ANSWER_BUFFER);
  co_return answer ? parse_natpmp_map_response(*answer, local_port) : std::nullopt;
}

}  // namespace

std::vector<Ipv4> candidate_gateways(const Ipv4& local) {
  std::vector<Ipv4> gateways;
  auto bytes = local.to_bytes();
  for (const std::uint8_t last : {std::uint8_t{1}, std::uint8_t{254}}) {
    bytes[3] = last;
    if (const Ipv4 gateway(bytes); gateway != local) gateways.push_back(gateway);
  }
  return gateways;
}

std::vector<std::uint8_t> build_pcp_map_request(const Ipv4& client, std::uint16_t internal_port,
                                                std::uint16_t suggested_external_port, std::uint32_t lifetime,
                                                const PcpNonce& nonce) {
  std::vector<std::uint8_t> request(PCP_MAP_SIZE, 0);
  request[0] = kPcpVersion;
  request[1] = kPcpOpMap;
  put_u32(&request[4], lifetime);
  put_mapped_ipv4(&request[8], client);
  std::copy(nonce.begin(), nonce.end(), &request[24]);
  request[36] = kUdpProtocolNumber;
  put_u16(&request[40], internal_port);
  put_u16(&request[42], suggested_external_port);
  put_mapped_ipv4(&request[44], Ipv4::any());
  return request;
}

std::optional<PcpMapAnswer> parse_pcp_map_response(std::span<const std::uint8_t> a, const PcpNonce& nonce,
                                                   std::uint16_t internal_port) {
  if (a.size() < PCP_MAP_SIZE) return std::nullopt;
  if (a[0] != kPcpVersion || a[1] != (kPcpAnswerBit | kPcpOpMap) || a[3] != 0) return std::nullopt;
  const std::uint32_t lifetime = get_u32(&a[4]);
  if (lifetime == 0) return std::nullopt;
  if (!std::equal(nonce.begin(), nonce.end(), &a[24])) return std::nullopt;
  if (a[36] != kUdpProtocolNumber || get_u16(&a[40]) != internal_port) return std::nullopt;
  const std::uint16_t external_port = get_u16(&a[42]);
  if (external_port == 0) return std::nullopt;
  if (!std::all_of(&a[44], &a[54], [](std::uint8_t b) { return b == 0; }) || a[54] != 0xFF || a[55] != 0xFF) {
    return std::nullopt;
  }
  const Ipv4 external(Ipv4::bytes_type{a[56], a[57], a[58], a[59]});
  if (!is_public_ipv4(external)) return std::nullopt;
  return PcpMapAnswer{external, external_port, lifetime};
}

std::vector<std::uint8_t> build_natpmp_external_ip_request() { return {kNatPmpVersion, kNatPmpOpExternalIp}; }

std::optional<Ipv4> parse_natpmp_external_ip_response(std::span<const std::uint8_t> a) {
  if (a.size() < 12) return std::nullopt;
  if (a[0] != kNatPmpVersion || a[1] != (kNatPmpAnswerBit | kNatPmpOpExternalIp) || get_u16(&a[2]) != 0) {
    return std::nullopt;
  }
  const Ipv4 external(Ipv4::bytes_type{a[8], a[9], a[10], a[11]});
  if (!is_public_ipv4(external)) return std::nullopt;
  return external;
}

std::vector<std::uint8_t> build_natpmp_map_request(std::uint16_t internal_port, std::uint16_t suggested_external_port,
                                                   std::uint32_t lifetime) {
  std::vector<std::uint8_t> request(12, 0);
  request[0] = kNatPmpVersion;
  request[1] = kNatPmpOpMapUdp;
  put_u16(&request[4], internal_port);
  put_u16(&request[6], suggested_external_port);
  put_u32(&request[8], lifetime);
  return request;
}

std::optional<NatPmpMapAnswer> parse_natpmp_map_response(std::span<const std::uint8_t> a,
                                                         std::uint16_t internal_port) {
  if (a.size() < 16) return std::nullopt;
  if (a[0] != kNatPmpVersion || a[1] != (kNatPmpAnswerBit | kNatPmpOpMapUdp) || get_u16(&a[2]) != 0) {
    return std::nullopt;
  }
  if (get_u16(&a[8]) != internal_port) return std::nullopt;
  const std::uint16_t external_port = get_u16(&a[10]);
  const std::uint32_t lifetime = get_u32(&a[12]);
  if (external_port == 0 || lifetime == 0) return std::nullopt;
  return NatPmpMapAnswer{external_port, lifetime};
}

asio::awaitable<std::optional<PortMapping>> try_pcp_mapping(asio::any_io_executor executor,
                                                            std::shared_ptr<runtime::Clock> clock, Ipv4 gateway,
                                                            Ipv4 local_addr, std::uint16_t local_port) {
  PcpNonce nonce;
  random::fill(nonce);
  const auto granted =
      co_await pcp_map(std::move(executor), std::move(clock), gateway, local_addr, local_port, local_port, nonce);
  if (!granted) co_return std::nullopt;
  co_return PortMapping{PcpProtocol{gateway},   PcpRelease{gateway, local_addr, nonce, local_port}, "PCP",
                        granted->external_addr, granted->external_port,
                        granted->lifetime};
}

asio::awaitable<std::optional<PortMapping>> try_natpmp_mapping(asio::any_io_executor executor,
                                                               std::shared_ptr<runtime::Clock> clock, Ipv4 gateway,
                                                               Ipv4 local_addr, std::uint16_t local_port) {
  const auto conn = bind_on(executor, local_addr);
  if (!conn) co_return std::nullopt;
  std::optional<PortMapping> mapping;
  const auto ip_answer =
      co_await exchange(*conn, *clock, gateway, build_natpmp_external_ip_request(), NATPMP_ANSWER_BUFFER);
  const auto external = ip_answer ? parse_natpmp_external_ip_response(*ip_answer) : std::nullopt;
  if (external) {
    if (const auto granted = co_await natpmp_map(*conn, *clock, gateway, local_port, local_port)) {
      mapping = PortMapping{NatPmpProtocol{gateway}, NatPmpRelease{gateway, local_addr, local_port}, "NAT-PMP",
                            *external,           granted->external_port, granted->lifetime};
    }
  }
  co_await conn->close();
  co_return mapping;
}

asio::awaitable<std::optional<PortMapping>> map_via_natpmp_pcp(asio::any_io_executor executor,
                                                               std::shared_ptr<runtime::Clock> clock,
                                                               Ipv4 local_addr, std::uint16_t local_port) {
  for (const Ipv4& gateway : candidate_gateways(local_addr)) {
    if (auto mapping = co_await try_pcp_mapping(executor, clock, gateway, local_addr, local_port)) co_return mapping;
    if (auto mapping = co_await try_natpmp_mapping(executor, clock, gateway, local_addr, local_port)) {
      co_return mapping;
    }
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::uint32_t>> renew_natpmp_pcp_mapping(asio::any_io_executor executor,
                                                                        std::shared_ptr<runtime::Clock> clock,
                                                                        PortMapRelease release,
                                                                        std::uint16_t external_port) {
  if (const auto* pcp = std::get_if<PcpRelease>(&release)) {
    const auto granted = co_await pcp_map(std::move(executor), std::move(clock), pcp->gateway, pcp->client_addr,
                                          pcp->internal_port, external_port, pcp->nonce);
    if (!granted || granted->external_port != external_port) co_return std::nullopt;
    co_return granted->lifetime;
  }
  const auto* natpmp = std::get_if<NatPmpRelease>(&release);
  if (natpmp == nullptr) co_return std::nullopt;
  const auto conn = bind_on(executor, natpmp->local_addr);
  if (!conn) co_return std::nullopt;
  const auto granted = co_await natpmp_map(*conn, *clock, natpmp->gateway, natpmp->internal_port, external_port);
  co_await conn->close();
  if (!granted || granted->external_port != external_port) co_return std::nullopt;
  co_return granted->lifetime;
}

asio::awaitable<void> delete_port_mapping(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                          PortMapRelease release) {
  if (auto* upnp = std::get_if<UpnpIgdRelease>(&release)) {
    co_await upnp_delete_port_mapping(std::move(executor), std::move(clock), std::move(upnp->service),
                                      upnp->external_port);
    co_return;
  }
  struct Request {
    Ipv4 from;
    Ipv4 gateway;
    std::vector<std::uint8_t> bytes;
  };
  const Request request = std::visit(
      [](const auto& r) -> Request {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, NatPmpRelease>) {
          return {r.local_addr, r.gateway, build_natpmp_map_request(r.internal_port, 0, 0)};
        } else if constexpr (std::is_same_v<R, PcpRelease>) {
          return {r.client_addr, r.gateway, build_pcp_map_request(r.client_addr, r.internal_port, 0, 0, r.nonce)};
        } else {
          return {};
        }
      },
      release);
  const auto conn = bind_on(std::move(executor), request.from);
  if (!conn) co_return;
  (void)co_await conn->send_to(request.bytes, net::SocketAddr{request.gateway, NATPMP_PCP_SERVER_PORT});
  co_await conn->close();
}

}  // namespace zv::ice::portmap
