#pragma once
// The vocabulary of a session's route: which path the selected candidate pair took (a route key), the label the
// user sees, a coarse class that picks the bit-rate rules, and a masked diagnostic text of the pair. All pure
// functions of their input, safe from any thread.
//
// The TURN transport of a relayed candidate and the router-mapped origin of a server-reflexive one travel only in
// the candidates' priorities, which gathering presets (the priority constants of core/ice/candidate).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ice/candidate/candidate_pair.hpp"

namespace zv::rtc_session {

// Route keys, as they travel in status lines and in the analytics record.
namespace connection_type {
inline constexpr std::string_view kP2pLan = "p2p_lan";
inline constexpr std::string_view kP2pStun = "p2p_stun";
inline constexpr std::string_view kP2pIpv6 = "p2p_ipv6";
inline constexpr std::string_view kP2pDirect = "p2p_direct";
inline constexpr std::string_view kTurnUdp = "turn_udp";
inline constexpr std::string_view kTurnTcp = "turn_tcp";
inline constexpr std::string_view kTurnsTls = "turns_tls";
inline constexpr std::string_view kTurnRelay = "turn_relay";
}  // namespace connection_type

// Priority of a relayed candidate allocated over TURN-UDP (type 0, local preference 65535, component 1).
inline constexpr std::uint32_t kRelayUdpPriority = 16777215;

struct RouteLabel {
  bool is_relay = false;
  std::string_view label;

  friend bool operator==(const RouteLabel&, const RouteLabel&) = default;
};

enum class RouteClass : std::uint8_t { Lan = 0, Direct = 1, Relay = 2 };

// The route that stands before a selected pair is known, or when none can be read.
inline constexpr std::string_view kDefaultRouteKey = connection_type::kP2pStun;
inline constexpr RouteLabel kDefaultRouteLabel{false, "局域网/STUN 点对点直连 (0 服务器负载)"};

// The route key of a selected pair (local, remote).
std::string_view selected_route(const ice::CandidatePair& pair);
// The user label and relay flag of a selected pair.
RouteLabel classify_candidate_pair(const ice::CandidatePair& pair);
// The label and relay flag of a key; a text outside the table reads as a direct route.
RouteLabel route_label(std::string_view key);
// Lan for "p2p_lan", Relay for the four relay keys, Direct for everything else.
RouteClass route_class(std::string_view key);
// "type(address)->type(address)" with only the first half of an IPv4 and the first 32 bits of an IPv6 address.
std::string format_route_detail(const ice::CandidatePair& pair);

// An IP literal of a globally routable address; a host name never is.
bool is_public_ip(std::string_view text);

struct UrlHostPort {
  std::string host;  // as written, without brackets
  std::uint16_t port = 0;

  friend bool operator==(const UrlHostPort&, const UrlHostPort&) = default;
};
// Host and port of a "stun:" or "turn:" style URL (default port 3478), or nothing when the URL has no usable host
// or port. The scheme is not checked.
std::optional<UrlHostPort> ice_url_host_port(std::string_view url);

}  // namespace zv::rtc_session
