#pragma once
// Router port mapping: the record of a mapping that a home router granted, what removing it again takes, and the
// IPv4 address classes that decide which routers and external addresses count. The protocols live beside this
// file: NAT-PMP and PCP in portmap_natpmp_pcp.hpp.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <boost/asio/ip/address_v4.hpp>

namespace zv::ice::portmap {

using Ipv4 = boost::asio::ip::address_v4;

inline constexpr std::size_t PCP_NONCE_SIZE = 12;
using PcpNonce = std::array<std::uint8_t, PCP_NONCE_SIZE>;

// The method that made a mapping, with the router endpoint that made it.
struct NatPmpProtocol {
  Ipv4 gateway;
  friend bool operator==(const NatPmpProtocol&, const NatPmpProtocol&) = default;
};
struct PcpProtocol {
  Ipv4 gateway;
  friend bool operator==(const PcpProtocol&, const PcpProtocol&) = default;
};
using PortMapProtocol = std::variant<NatPmpProtocol, PcpProtocol>;

// What removing a mapping from the router takes. A NAT-PMP router keys its mappings by the client's address, so
// the release leaves from the address the mapping was made for.
struct NatPmpRelease {
  Ipv4 gateway;
  Ipv4 local_addr;
  std::uint16_t internal_port = 0;
  friend bool operator==(const NatPmpRelease&, const NatPmpRelease&) = default;
};
struct PcpRelease {
  Ipv4 gateway;
  Ipv4 client_addr;
  PcpNonce nonce{};
  std::uint16_t internal_port = 0;
  friend bool operator==(const PcpRelease&, const PcpRelease&) = default;
};
using PortMapRelease = std::variant<NatPmpRelease, PcpRelease>;

// One mapping a router granted: its external address and UDP port forward to the host candidate the caller
// asked for. A plain value; the lease time is not kept.
struct PortMapping {
  PortMapProtocol protocol;
  PortMapRelease release;
  std::string protocol_name;  // "NAT-PMP" or "PCP"
  Ipv4 external_addr;
  std::uint16_t external_port = 0;
  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16, except 10.10.10.10 (handed out by proxy software).
bool is_private_lan_ipv4(const Ipv4& ip);

// False for this-network, 6.6.0.0/16, the private ranges, shared 100.64.0.0/10, loopback, link-local,
// 192.0.0.0/24, the documentation and benchmarking ranges, and everything from 224.0.0.0 up; true otherwise.
bool is_public_ipv4(const Ipv4& ip);

}  // namespace zv::ice::portmap
