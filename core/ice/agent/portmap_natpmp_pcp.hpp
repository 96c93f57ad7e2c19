#pragma once
// Asking the home router for a UDP port mapping with PCP (RFC 6887, MAP) and NAT-PMP (RFC 6886), and removing a
// mapping again. The router is guessed from the host candidate's own address (.1, then .254 of its /24); every
// request goes once to UDP port 5351 and waits at most NATPMP_PCP_ANSWER_WAIT for one answer from the gateway's
// address. Anything unexpected means no mapping from that gateway with that protocol: nothing is logged.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/ice/agent/portmap.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice::portmap {

inline constexpr std::uint16_t NATPMP_PCP_SERVER_PORT = 5351;
inline constexpr std::uint32_t NATPMP_PCP_LIFETIME_SECS = 1800;
inline constexpr auto NATPMP_PCP_ANSWER_WAIT = std::chrono::milliseconds(220);
inline constexpr std::size_t PCP_ANSWER_BUFFER = 128;
inline constexpr std::size_t NATPMP_ANSWER_BUFFER = 64;
inline constexpr std::size_t PCP_MAP_SIZE = 60;

// a.b.c.1 then a.b.c.254 for `local` = a.b.c.d, leaving out `local` itself.
std::vector<Ipv4> candidate_gateways(const Ipv4& local);

// The 60-byte MAP request for UDP: lifetime 0 and suggested external port 0 release the mapping `nonce` made.
std::vector<std::uint8_t> build_pcp_map_request(const Ipv4& client, std::uint16_t internal_port,
                                                std::uint16_t suggested_external_port, std::uint32_t lifetime,
                                                const PcpNonce& nonce);

struct PcpMapAnswer {
  Ipv4 external_addr;
  std::uint16_t external_port = 0;
  std::uint32_t lifetime = 0;
};
// A successful MAP answer for UDP with `nonce` and `internal_port`, a non-zero lifetime and external port, and a
// public IPv4 external address; none otherwise. Bytes past the 60th are ignored.
std::optional<PcpMapAnswer> parse_pcp_map_response(std::span<const std::uint8_t> answer, const PcpNonce& nonce,
                                                   std::uint16_t internal_port);

// The 2-byte external address request.
std::vector<std::uint8_t> build_natpmp_external_ip_request();
// The router's public IPv4 address from a successful external address answer; none otherwise.
std::optional<Ipv4> parse_natpmp_external_ip_response(std::span<const std::uint8_t> answer);

// The 12-byte UDP map request: lifetime 0 and suggested external port 0 release the mapping of `internal_port`.
std::vector<std::uint8_t> build_natpmp_map_request(std::uint16_t internal_port, std::uint16_t suggested_external_port,
                                                   std::uint32_t lifetime);

struct NatPmpMapAnswer {
  std::uint16_t external_port = 0;
  std::uint32_t lifetime = 0;
};
// A successful UDP map answer for `internal_port` with a non-zero external port (which may differ from the one
// suggested) and lifetime; none otherwise.
std::optional<NatPmpMapAnswer> parse_natpmp_map_response(std::span<const std::uint8_t> answer,
                                                         std::uint16_t internal_port);

// One PCP MAP exchange with `gateway` for `local_addr`:`local_port`, from a fresh socket on `local_addr`.
boost::asio::awaitable<std::optional<PortMapping>> try_pcp_mapping(boost::asio::any_io_executor executor,
                                                                   std::shared_ptr<runtime::Clock> clock,
                                                                   Ipv4 gateway, Ipv4 local_addr,
                                                                   std::uint16_t local_port);

// The NAT-PMP external address and UDP map exchanges with `gateway`, from one fresh socket on `local_addr`; the map
// request is sent only after a public external address came.
boost::asio::awaitable<std::optional<PortMapping>> try_natpmp_mapping(boost::asio::any_io_executor executor,
                                                                      std::shared_ptr<runtime::Clock> clock,
                                                                      Ipv4 gateway, Ipv4 local_addr,
                                                                      std::uint16_t local_port);

// For each candidate gateway in order: PCP, then NAT-PMP; the first mapping, or none.
boost::asio::awaitable<std::optional<PortMapping>> map_via_natpmp_pcp(boost::asio::any_io_executor executor,
                                                                      std::shared_ptr<runtime::Clock> clock,
                                                                      Ipv4 local_addr, std::uint16_t local_port);

// The same MAP (PCP, with the mapping's nonce) or UDP map (NAT-PMP) request again, asking for `external_port`; the
// lease granted, or none when the router did not keep that port.
boost::asio::awaitable<std::optional<std::uint32_t>> renew_natpmp_pcp_mapping(boost::asio::any_io_executor executor,
                                                                             std::shared_ptr<runtime::Clock> clock,
                                                                             PortMapRelease release,
                                                                             std::uint16_t external_port);

// Removes a mapping of any of the three protocols: DeletePortMapping for UPnP-IGD (its answer not looked at);
// for NAT-PMP and PCP the release request, sent once with no answer awaited. A failure leaves the mapping to
// expire on the router.
boost::asio::awaitable<void> delete_port_mapping(boost::asio::any_io_executor executor,
                                                 std::shared_ptr<runtime::Clock> clock, PortMapRelease release);

}  // namespace zv::ice::portmap
