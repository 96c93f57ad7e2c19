#include "core/session/route.hpp"

#include <gtest/gtest.h>

#include "core/session/test_support.hpp"

namespace zv::rtc_session {
namespace {

using ice::CandidateType;
using test::candidate;

constexpr std::uint32_t kSrflxPriority = 1694498815;
constexpr std::uint32_t kHost = 2130706431;

TEST(Route, ClassifiesSelectedPairs) {
  struct Case {
    const char* what;
    test::Side local;
    test::Side remote;
    std::string_view key;
    std::string_view label;
    RouteClass klass;
    const char* detail;
  };
  const Case cases[] = {
      {"two LAN hosts", {CandidateType::Host, kHost, "192.168.1.20"}, {CandidateType::Host, kHost, "192.168.7.3"},
       "p2p_lan", "局域网 UDP 直连 (0 服务器负载)", RouteClass::Lan, "host(192.168.x.x)->host(192.168.x.x)"},
      {"10/8 and 172.31 hosts", {CandidateType::Host, kHost, "10.77.0.1"}, {CandidateType::Host, kHost, "172.31.9.9"},
       "p2p_lan", "局域网 UDP 直连 (0 服务器负载)", RouteClass::Lan, "host(10.77.x.x)->host(172.31.x.x)"},
      {"link-local v4 hosts", {CandidateType::Host, kHost, "169.254.1.1"}, {CandidateType::Host, kHost, "169.254.9.1"},
       "p2p_lan", "局域网 UDP 直连 (0 服务器负载)", RouteClass::Lan, "host(169.254.x.x)->host(169.254.x.x)"},
      {"172.32 lies outside 172.16/12", {CandidateType::Host, kHost, "192.168.1.2"},
       {CandidateType::Host, kHost, "172.32.0.1"}, "p2p_direct", "P2P 点对点直连 (0 服务器负载)", RouteClass::Direct,
       "host(192.168.x.x)->host(172.32.x.x)"},
      {"mDNS remote", {CandidateType::Host, kHost, "192.168.1.2"},
       {CandidateType::Host, kHost, "0f1e2d3c-aaaa-bbbb-cccc-000011112222.local"}, "p2p_direct",
       "P2P 点对点直连 (0 服务器负载)", RouteClass::Direct, "host(192.168.x.x)->host(?)"},
      {"public hosts", {CandidateType::Host, kHost, "203.0.113.5"}, {CandidateType::Host, kHost, "198.51.100.7"},
       "p2p_direct", "P2P 点对点直连 (0 服务器负载)", RouteClass::Direct, "host(203.0.x.x)->host(198.51.x.x)"},
      {"STUN srflx", {CandidateType::ServerReflexive, kSrflxPriority, "203.0.113.5"}, {CandidateType::Host, kHost, "10.0.0.2"},
       "p2p_stun", "STUN NAT 打洞直连 (0 服务器负载)", RouteClass::Direct, "srflx(203.0.x.x)->host(10.0.x.x)"},
      {"router-mapped srflx", {CandidateType::ServerReflexive, ice::PORTMAP_CANDIDATE_PRIORITY, "203.0.113.5"},
       {CandidateType::Host, kHost, "10.0.0.2"}, "p2p_stun", "UPnP/NAT-PMP 路由器直连 (0 服务器负载)",
       RouteClass::Direct, "srflx(203.0.x.x)->host(10.0.x.x)"},
      {"router-mapped remote host priority", {CandidateType::PeerReflexive, 1, "10.0.0.3"},
       {CandidateType::Host, ice::PORTMAP_CANDIDATE_PRIORITY, "10.0.0.2"}, "p2p_stun",
       "UPnP/NAT-PMP 路由器直连 (0 服务器负载)", RouteClass::Direct, "prflx(10.0.x.x)->host(10.0.x.x)"},
      {"IPv6 before reflexive", {CandidateType::ServerReflexive, kSrflxPriority, "203.0.113.5"},
       {CandidateType::Host, kHost, "2001:DB8:0:1::5"}, "p2p_ipv6", "IPv6 点对点直连 (0 服务器负载)",
       RouteClass::Direct, "srflx(203.0.x.x)->host(2001:db8::)"},
      {"IPv6 loopback shown", {CandidateType::Host, kHost, "::1"}, {CandidateType::Host, kHost, "fe80::1:2"},
       "p2p_ipv6", "IPv6 点对点直连 (0 服务器负载)", RouteClass::Direct, "host(0:0::)->host(fe80:0::)"},
      {"TLS relay wins over UDP relay", {CandidateType::Relay, kRelayUdpPriority, "198.51.100.1"},
       {CandidateType::Relay, ice::kRelayTlsPriority, "198.51.100.2"}, "turns_tls",
       "云端 TURNS-TLS 443 转发 (强防火墙穿透)", RouteClass::Relay, "relay(198.51.x.x)->relay(198.51.x.x)"},
      {"TCP relay local, host remote", {CandidateType::Relay, ice::kRelayTcpPriority, "198.51.100.1"},
       {CandidateType::Host, kHost, "192.168.1.1"}, "turn_tcp", "云端 TURN-TCP 转发 (UDP 受限穿透)",
       RouteClass::Relay, "relay(198.51.x.x)->host(192.168.x.x)"},
      {"UDP relay remote", {CandidateType::Host, kHost, "192.168.1.1"},
       {CandidateType::Relay, kRelayUdpPriority, "198.51.100.1"}, "turn_udp", "云端 TURN-UDP 转发 (对称 NAT 穿透)",
       RouteClass::Relay, "host(192.168.x.x)->relay(198.51.x.x)"},
      {"relay priority off by one", {CandidateType::Relay, 16777214, "198.51.100.1"},
       {CandidateType::Host, kHost, "192.168.1.1"}, "turn_relay", "云端 TURN 中继", RouteClass::Relay,
       "relay(198.51.x.x)->host(192.168.x.x)"},
      {"relay priority on a non-relay side is not a relay", {CandidateType::Host, ice::kRelayTlsPriority, "1.2.3.4"},
       {CandidateType::Relay, 5, "198.51.100.1"}, "turn_relay", "云端 TURN 中继", RouteClass::Relay,
       "host(1.2.x.x)->relay(198.51.x.x)"},
  };
  for (const Case& c : cases) {
    const ice::CandidatePair pair(candidate(c.local), candidate(c.remote), true);
    EXPECT_EQ(selected_route(pair), c.key) << c.what;
    const RouteLabel label = classify_candidate_pair(pair);
    EXPECT_EQ(label.label, c.label) << c.what;
    EXPECT_EQ(label.is_relay, c.klass == RouteClass::Relay) << c.what;
    EXPECT_EQ(route_class(selected_route(pair)), c.klass) << c.what;
    EXPECT_EQ(format_route_detail(pair), c.detail) << c.what;
  }
}

TEST(Route, ClassesAndLabelsOfKeys) {
  EXPECT_EQ(route_class("p2p_lan"), RouteClass::Lan);
  for (const char* k : {"p2p_ipv6", "p2p_stun", "p2p_direct", "something_else", ""}) {
    EXPECT_EQ(route_class(k), RouteClass::Direct) << k;
    EXPECT_FALSE(route_label(k).is_relay) << k;
  }
  for (const char* k : {"turn_udp", "turn_tcp", "turns_tls", "turn_relay"}) {
    EXPECT_EQ(route_class(k), RouteClass::Relay) << k;
    EXPECT_TRUE(route_label(k).is_relay) << k;
  }
  EXPECT_EQ(route_label("something_else").label, "P2P 点对点直连 (0 服务器负载)");
  EXPECT_EQ(static_cast<int>(RouteClass::Relay), 2);
}

TEST(Route, DetailOfAMissingSide) {
  const ice::CandidatePair one(candidate({CandidateType::Host, kHost, ""}), nullptr, true);
  EXPECT_EQ(format_route_detail(one), "host(?)");
  const ice::CandidatePair none(nullptr, nullptr, true);
  EXPECT_EQ(format_route_detail(none), "");
}

TEST(Route, PublicAddresses) {
  struct Case {
    const char* text;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},         {"6.5.255.255", true},    {"6.6.0.1", false},          {"100.63.255.255", true},
      {"100.64.0.0", false},     {"100.127.255.255", false}, {"100.128.0.0", true},     {"198.18.0.1", false},
      {"198.19.255.255", false}, {"198.20.0.0", true},     {"0.1.2.3", false},          {"10.1.1.1", false},
      {"127.0.0.1", false},      {"224.0.0.1", false},     {"255.255.255.255", false},  {"223.255.255.254", true},
      {"172.15.0.1", true},      {"172.16.0.1", false},    {"172.31.255.1", false},     {"172.32.0.1", true},
      {"192.168.0.1", false},    {"169.254.3.3", false},   {"192.0.0.9", false},        {"192.0.1.9", true},
      {"192.0.2.9", false},      {"198.51.100.9", false},  {"203.0.113.9", false},      {"203.0.114.9", true},
      {"2409:8a00::1", true},    {"2001:db8::1", false},   {"2001:0:1::1", false},      {"2001:1::1", true},
      {"2002:c000:204::1", false}, {"fe80::1", false},     {"fc00::1", false},          {"::1", false},
      {"3fff::1", true},         {"4000::1", false},       {"stun.example.net", false}, {"", false},
      {"1.2.3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_public_ip(c.text), c.is_public) << c.text;
}

TEST(Route, HostAndPortOfServerUrls) {
  struct Case {
    const char* url;
    std::optional<UrlHostPort> expected;
  };
  const Case cases[] = {
      {"stun:1.2.3.4", UrlHostPort{"1.2.3.4", 3478}},
      {"  turn:Relay.Example.net:3479?transport=tcp ", UrlHostPort{"Relay.Example.net", 3479}},
      {"turn:1.2.3.4:443 ?transport=tcp", UrlHostPort{"1.2.3.4", 443}},
      {"stun:[2001:db8::1]:5349", UrlHostPort{"2001:db8::1", 5349}},
      {"stun:[2001:db8::1]", UrlHostPort{"2001:db8::1", 3478}},
      {"stun:2001:db8::1", UrlHostPort{"2001:db8::1", 3478}},
      {"stun:1.2.3.4:+80", UrlHostPort{"1.2.3.4", 80}},
      {"stun:1.2.3.4:65535", UrlHostPort{"1.2.3.4", 65535}},
      {"stun:1.2.3.4:0", std::nullopt},
      {"stun:1.2.3.4:", std::nullopt},
      {"stun:1.2.3.4:-1", std::nullopt},
      {"stun:1.2.3.4:65536", std::nullopt},
      {"stun:1.2.3.4:+", std::nullopt},
      {"stun:1.2.3.4:12a", std::nullopt},
      {"stun:[]:3478", std::nullopt},
      {"stun:[2001:db8::1]3478", std::nullopt},
      {"stun:[2001:db8::1", std::nullopt},
      {"stun:", std::nullopt},
      {"stun: ?x", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"stun::3478", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ice_url_host_port(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace zv::rtc_session
