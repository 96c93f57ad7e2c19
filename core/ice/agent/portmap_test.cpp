#include "core/ice/agent/portmap.hpp"

#include <gtest/gtest.h>

#include "core/ice/agent/portmap_natpmp_pcp.hpp"

namespace zv::ice::portmap {
namespace {

using boost::asio::ip::make_address_v4;
using Bytes = std::vector<std::uint8_t>;

TEST(PortmapAddressClasses, PrivateLanAndPublic) {
  struct Case {
    const char* ip;
    bool private_lan;
    bool is_public;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"10.0.0.1", true, false},      {"10.10.10.10", false, false},  {"172.16.0.1", true, false},
           {"172.31.255.255", true, false}, {"172.32.0.1", false, true},   {"192.168.1.20", true, false},
           {"100.64.0.1", false, false},   {"100.128.0.1", false, true},   {"6.6.1.1", false, false},
           {"127.0.0.1", false, false},    {"169.254.1.1", false, false},  {"192.0.0.8", false, false},
           {"192.0.2.1", false, false},    {"198.18.0.1", false, false},   {"198.19.255.1", false, false},
           {"198.51.100.7", false, false}, {"203.0.113.9", false, false},  {"224.0.0.1", false, false},
           {"255.255.255.255", false, false}, {"0.1.2.3", false, false},   {"8.8.8.8", false, true},
           {"223.255.255.254", false, true},
       }) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(is_private_lan_ipv4(make_address_v4(c.ip)), c.private_lan);
    EXPECT_EQ(is_public_ipv4(make_address_v4(c.ip)), c.is_public);
  }
}

TEST(PortmapGateways, PointOneThenPointTwoFiftyFourButNeverOurselves) {
  const auto text = [](const char* local) {
    std::vector<std::string> out;
    for (const auto& g : candidate_gateways(make_address_v4(local))) out.push_back(g.to_string());
    return out;
  };
  EXPECT_EQ(text("192.168.1.20"), (std::vector<std::string>{"192.168.1.1", "192.168.1.254"}));
  EXPECT_EQ(text("192.168.1.1"), (std::vector<std::string>{"192.168.1.254"}));
  EXPECT_EQ(text("10.0.0.254"), (std::vector<std::string>{"10.0.0.1"}));
}

constexpr PcpNonce kNonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(PcpMapRequest, MapAndReleaseLayout) {
  const auto request = build_pcp_map_request(make_address_v4("192.168.1.20"), 50000, 50000, 1800, kNonce);
  const Bytes expected = {
      2,    1,    0,    0,    0,    0,    0x07, 0x08,                    // version, MAP, reserved, lifetime 1800
      0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0xFF, 0xFF,  // client address, IPv4-mapped
      192,  168,  1,    20,                                              //
      1,    2,    3,    4,    5,    6,    7,    8,    9, 10, 11, 12,     // nonce
      17,   0,    0,    0,    0xC3, 0x50, 0xC3, 0x50,                    // UDP, internal and suggested port
      0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0xFF, 0xFF,  // suggested external 0.0.0.0
      0,    0,    0,    0};
  EXPECT_EQ(request, expected);
  const auto release = build_pcp_map_request(make_address_v4("192.168.1.20"), 50000, 0, 0, kNonce);
  EXPECT_EQ(Bytes(release.begin() + 4, release.begin() + 8), Bytes(4, 0));
  EXPECT_EQ(Bytes(release.begin() + 24, release.begin() + 36), Bytes(kNonce.begin(), kNonce.end()));
  EXPECT_EQ(Bytes(release.begin() + 40, release.begin() + 44), (Bytes{0xC3, 0x50, 0, 0}));
}

// A successful MAP answer for internal port 50000 granting 203.0.114.5:40000 for 1800 s.
Bytes pcp_answer() {
  Bytes a(60, 0);
  a[0] = 2;
  a[1] = 0x81;
  a[6] = 0x07;
  a[7] = 0x08;
  std::copy(kNonce.begin(), kNonce.end(), a.begin() + 24);
  a[36] = 17;
  a[40] = 0xC3;
  a[41] = 0x50;
  a[42] = 0x9C;
  a[43] = 0x40;
  a[54] = a[55] = 0xFF;
  a[56] = 203;
  a[57] = 0;
  a[58] = 114;
  a[59] = 5;
  return a;
}

TEST(PcpMapResponse, AcceptsOnlyTheAnswerToOurRequest) {
  const auto accepted = parse_pcp_map_response(pcp_answer(), kNonce, 50000);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->external_addr, make_address_v4("203.0.114.5"));
  EXPECT_EQ(accepted->external_port, 40000);
  EXPECT_EQ(accepted->lifetime, 1800u);

  Bytes longer = pcp_answer();
  longer.resize(100, 0xEE);
  EXPECT_TRUE(parse_pcp_map_response(longer, kNonce, 50000)) << "bytes past the 60th are ignored";

  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  };
  for (const Case& c : std::initializer_list<Case>{
           {"59 bytes", [](Bytes& a) { a.resize(59); }},
           {"version 1", [](Bytes& a) { a[0] = 1; }},
           {"a request, not an answer", [](Bytes& a) { a[1] = 0x01; }},
           {"result code 1", [](Bytes& a) { a[3] = 1; }},
           {"lifetime 0", [](Bytes& a) { a[6] = a[7] = 0; }},
           {"last nonce byte differs", [](Bytes& a) { a[35] ^= 1; }},
           {"first nonce byte differs", [](Bytes& a) { a[24] ^= 0x80; }},
           {"TCP", [](Bytes& a) { a[36] = 6; }},
           {"another internal port", [](Bytes& a) { a[41] ^= 1; }},
           {"external port 0", [](Bytes& a) { a[42] = a[43] = 0; }},
           {"an IPv6 external address", [](Bytes& a) { a[44] = 0x20; }},
           {"no mapping marker", [](Bytes& a) { a[54] = 0; }},
           {"private external address", [](Bytes& a) { a[56] = 192, a[57] = 168; }},
           {"shared address space", [](Bytes& a) { a[56] = 100, a[57] = 64; }},
       }) {
    SCOPED_TRACE(c.what);
    Bytes answer = pcp_answer();
    c.spoil(answer);
    EXPECT_FALSE(parse_pcp_map_response(answer, kNonce, 50000));
  }
}

TEST(NatPmpMessages, RequestsAndAnswers) {
  EXPECT_EQ(build_natpmp_external_ip_request(), (Bytes{0, 0}));
  EXPECT_EQ(build_natpmp_map_request(50000, 50000, 1800), (Bytes{0, 1, 0, 0, 0xC3, 0x50, 0xC3, 0x50, 0, 0, 7, 8}));
  EXPECT_EQ(build_natpmp_map_request(50000, 0, 0), (Bytes{0, 1, 0, 0, 0xC3, 0x50, 0, 0, 0, 0, 0, 0}));

  const Bytes ip_answer = {0, 128, 0, 0, 0, 0, 1, 0, 203, 0, 114, 5};
  EXPECT_EQ(parse_natpmp_external_ip_response(ip_answer), make_address_v4("203.0.114.5"));
  struct IpCase {
    const char* what;
    Bytes answer;
  };
  for (const IpCase& c : std::initializer_list<IpCase>{
           {"11 bytes", {0, 128, 0, 0, 0, 0, 1, 0, 203, 0, 114}},
           {"version 2", {2, 128, 0, 0, 0, 0, 1, 0, 203, 0, 114, 5}},
           {"opcode 129", {0, 129, 0, 0, 0, 0, 1, 0, 203, 0, 114, 5}},
           {"result code 3", {0, 128, 0, 3, 0, 0, 1, 0, 203, 0, 114, 5}},
           {"carrier-grade NAT", {0, 128, 0, 0, 0, 0, 1, 0, 100, 64, 0, 1}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse_natpmp_external_ip_response(c.answer));
  }

  // The router may grant another port than the one suggested.
  const Bytes map_answer = {0, 129, 0, 0, 0, 0, 1, 0, 0xC3, 0x50, 0xC3, 0x51, 0, 0, 0x03, 0x84};
  const auto granted = parse_natpmp_map_response(map_answer, 50000);
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->external_port, 50001);
  EXPECT_EQ(granted->lifetime, 900u);
  struct MapCase {
    const char* what;
    Bytes answer;
  };
  for (const MapCase& c : std::initializer_list<MapCase>{
           {"15 bytes", {0, 129, 0, 0, 0, 0, 1, 0, 0xC3, 0x50, 0xC3, 0x51, 0, 0, 0x03}},
           {"opcode 130", {0, 130, 0, 0, 0, 0, 1, 0, 0xC3, 0x50, 0xC3, 0x51, 0, 0, 0x03, 0x84}},
           {"result code 2", {0, 129, 0, 2, 0, 0, 1, 0, 0xC3, 0x50, 0xC3, 0x51, 0, 0, 0x03, 0x84}},
           {"another internal port", {0, 129, 0, 0, 0, 0, 1, 0, 0xC3, 0x51, 0xC3, 0x51, 0, 0, 0x03, 0x84}},
           {"external port 0", {0, 129, 0, 0, 0, 0, 1, 0, 0xC3, 0x50, 0, 0, 0, 0, 0x03, 0x84}},
           {"lifetime 0", {0, 129, 0, 0, 0, 0, 1, 0, 0xC3, 0x50, 0xC3, 0x51, 0, 0, 0, 0}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse_natpmp_map_response(c.answer, 50000));
  }
}

}  // namespace
}  // namespace zv::ice::portmap
