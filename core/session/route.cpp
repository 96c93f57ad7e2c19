#include "core/session/route.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <boost/asio/ip/address.hpp>

#include "core/runtime/text.hpp"

namespace zv::rtc_session {
namespace {

namespace asio_ip = boost::asio::ip;
namespace key = connection_type;

constexpr std::string_view kStunLabel = "STUN NAT 打洞直连 (0 服务器负载)";
constexpr std::string_view kRouterLabel = "UPnP/NAT-PMP 路由器直连 (0 服务器负载)";
constexpr std::string_view kDirectLabel = "P2P 点对点直连 (0 服务器负载)";

struct KeyEntry {
  std::string_view key;
  RouteLabel label;
};
constexpr std::array<KeyEntry, 8> kKeys{{
    {key::kP2pLan, {false, "局域网 UDP 直连 (0 服务器负载)"}},
    {key::kP2pStun, {false, kStunLabel}},
    {key::kP2pIpv6, {false, "IPv6 点对点直连 (0 服务器负载)"}},
    {key::kP2pDirect, {false, kDirectLabel}},
    {key::kTurnUdp, {true, "云端 TURN-UDP 转发 (对称 NAT 穿透)"}},
    {key::kTurnTcp, {true, "云端 TURN-TCP 转发 (UDP 受限穿透)"}},
    {key::kTurnsTls, {true, "云端 TURNS-TLS 443 转发 (强防火墙穿透)"}},
    {key::kTurnRelay, {true, "云端 TURN 中继"}},
}};

std::optional<asio_ip::address> parse_ip(std::string_view text) {
  boost::system::error_code ec;
  const auto address = asio_ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address;
}

std::uint32_t ipv4_value(const asio_ip::address_v4& a) { return a.to_uint(); }

bool in_v4(std::uint32_t v, std::uint32_t net, unsigned bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); }

bool is_private_lan_v4(const asio_ip::address& a) {
  if (!a.is_v4()) return false;
  const std::uint32_t v = ipv4_value(a.to_v4());
  return in_v4(v, 0x0A000000, 8) || in_v4(v, 0xAC100000, 12) || in_v4(v, 0xC0A80000, 16) ||
         in_v4(v, 0xA9FE0000, 16);
}

// The first `bits` bits of a v6 address as a number (bits <= 32).
std::uint32_t v6_prefix(const asio_ip::address_v6& a, unsigned bits) {
  const auto b = a.to_bytes();
  const std::uint32_t top = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return top >> (32 - bits);
}

bool has_priority(const ice::CandidatePtr& c, std::uint32_t priority) { return c && c->priority() == priority; }

bool is_relay(const ice::CandidatePtr& c) { return c && c->candidate_type() == ice::CandidateType::Relay; }

bool is_reflexive(const ice::CandidatePtr& c) {
  return c && (c->candidate_type() == ice::CandidateType::ServerReflexive ||
               c->candidate_type() == ice::CandidateType::PeerReflexive);
}

std::string_view relay_key(const ice::CandidatePair& pair) {
  // Each priority is tried on both sides before the next, so a TLS relay on either side wins.
  for (const auto& [priority, k] : {std::pair{ice::kRelayTlsPriority, key::kTurnsTls},
                                    std::pair{ice::kRelayTcpPriority, key::kTurnTcp},
                                    std::pair{kRelayUdpPriority, key::kTurnUdp}}) {
    for (const auto* c : {&pair.local, &pair.remote}) {
      if (is_relay(*c) && has_priority(*c, priority)) return k;
    }
  }
  return key::kTurnRelay;
}

std::string_view type_text(ice::CandidateType type) {
  switch (type) {
    case ice::CandidateType::Host: return "host";
    case ice::CandidateType::ServerReflexive: return "srflx";
    case ice::CandidateType::PeerReflexive: return "prflx";
    case ice::CandidateType::Relay: return "relay";
    case ice::CandidateType::Unspecified: return "unspecified";
  }
  return "unk";
}

std::string masked_address(std::string_view text) {
  const auto ip = parse_ip(text);
  if (!ip) return "?";
  if (ip->is_v4()) {
    const auto b = ip->to_v4().to_bytes();
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + ".x.x";
  }
  const auto b = ip->to_v6().to_bytes();
  char out[16];
  auto group = [&](std::size_t i) {
    const unsigned value = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
    const auto r = std::to_chars(out, out + sizeof out, value, 16);
    return std::string(out, r.ptr);
  };
  return group(0) + ":" + group(1) + "::";
}

bool parse_port(std::string_view text, std::uint16_t& port) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::string_view selected_route(const ice::CandidatePair& pair) {
  if (is_relay(pair.local) || is_relay(pair.remote)) return relay_key(pair);

  int collected = 0;
  int lan = 0;
  for (const auto* c : {&pair.local, &pair.remote}) {
    if (!*c) continue;
    const auto ip = parse_ip((*c)->address());
    if (!ip) continue;
    if (ip->is_v6()) return key::kP2pIpv6;
    ++collected;
    if (is_private_lan_v4(*ip)) ++lan;
  }
  if (is_reflexive(pair.local) || is_reflexive(pair.remote)) return key::kP2pStun;
  if (collected == 2 && lan == 2) return key::kP2pLan;
  return key::kP2pDirect;
}

RouteLabel route_label(std::string_view k) {
  for (const auto& entry : kKeys) {
    if (entry.key == k) return entry.label;
  }
  return {false, kDirectLabel};
}

RouteLabel classify_candidate_pair(const ice::CandidatePair& pair) {
  const std::string_view k = selected_route(pair);
  if (k == key::kP2pStun && (has_priority(pair.local, ice::PORTMAP_CANDIDATE_PRIORITY) ||
                             has_priority(pair.remote, ice::PORTMAP_CANDIDATE_PRIORITY))) {
    return {false, kRouterLabel};
  }
  return route_label(k);
}

RouteClass route_class(std::string_view k) {
  if (k == key::kP2pLan) return RouteClass::Lan;
  if (route_label(k).is_relay) return RouteClass::Relay;
  return RouteClass::Direct;
}

std::string format_route_detail(const ice::CandidatePair& pair) {
  std::string out;
  for (const auto* c : {&pair.local, &pair.remote}) {
    if (!*c) continue;
    if (!out.empty()) out += "->";
    out += type_text((*c)->candidate_type());
    out += '(';
    out += masked_address((*c)->address());
    out += ')';
  }
  return out;
}

bool is_public_ip(std::string_view text) {
  const auto ip = parse_ip(text);
  if (!ip) return false;
  if (ip->is_v6()) {
    const auto& v6 = ip->to_v6();
    if (v6_prefix(v6, 3) != 0b001) return false;  // 2000::/3
    const std::uint32_t top32 = v6_prefix(v6, 32);
    return (top32 >> 16) != 0x2002 && top32 != 0x20010000 && top32 != 0x20010DB8;
  }
  const std::uint32_t v = ipv4_value(ip->to_v4());
  const std::uint32_t first = v >> 24;
  if (first == 0 || first == 10 || first == 127 || first >= 224) return false;
  struct Block {
    std::uint32_t net;
    unsigned bits;
  };
  static constexpr Block kBlocked[] = {
      {0xAC100000, 12}, {0xC0A80000, 16}, {0xA9FE0000, 16}, {0x64400000, 10}, {0xC0000000, 24},
      {0xC0000200, 24}, {0xC6120000, 15}, {0xC6336400, 24}, {0xCB007100, 24}, {0x06060000, 16},
  };
  for (const Block& b : kBlocked) {
    if (in_v4(v, b.net, b.bits)) return false;
  }
  return true;
}

std::optional<UrlHostPort> ice_url_host_port(std::string_view url) {
  url = text::trim(url);
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  rest = text::trim(rest.substr(0, rest.find('?')));
  if (rest.empty()) return std::nullopt;

  UrlHostPort out;
  if (rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = std::string(rest.substr(1, close - 1));
    const std::string_view after = rest.substr(close + 1);
    if (after.empty()) {
      out.port = 3478;
    } else if (after.front() != ':' || !parse_port(after.substr(1), out.port)) {
      return std::nullopt;
    }
    return out;
  }
  const auto colons = std::count(rest.begin(), rest.end(), ':');
  if (colons != 1) {
    out.host = std::string(rest);
    out.port = 3478;
    return out;
  }
  const auto split = rest.find(':');
  out.host = std::string(rest.substr(0, split));
  if (out.host.empty() || !parse_port(rest.substr(split + 1), out.port)) return std::nullopt;
  return out;
}

}  // namespace zv::rtc_session
