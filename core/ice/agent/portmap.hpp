#pragma once
// Router port mapping: the record of a mapping that a home router granted, what removing it again takes, and the
// IPv4 address classes that decide which routers and external addresses count. The protocols live beside this
// file: NAT-PMP and PCP in portmap_natpmp_pcp.hpp, UPnP-IGD in portmap_upnp.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/ip/address_v4.hpp>

namespace zv::ice::portmap {

using Ipv4 = boost::asio::ip::address_v4;

inline constexpr std::size_t PCP_NONCE_SIZE = 12;
using PcpNonce = std::array<std::uint8_t, PCP_NONCE_SIZE>;

// The control endpoint of a router's WAN connection service, from its device description. Every text is checked
// to hold no white space or control character before it is stored, so that it can go into a request line or
// header as it is.
struct IgdService {
  std::string host;          // the Host header value: the address, and ":port" unless the port is 80
  std::string control_path;  // the request target: path ("/" when empty) and "?query"
  std::string service_type;  // as the description wrote it
  Ipv4 control_ip;
  std::uint16_t control_port = 80;
  friend bool operator==(const IgdService&, const IgdService&) = default;
};

// The method that made a mapping, with the router endpoint that made it.
struct UpnpIgdProtocol {
  IgdService service;
  friend bool operator==(const UpnpIgdProtocol&, const UpnpIgdProtocol&) = default;
};
struct NatPmpProtocol {
  Ipv4 gateway;
  friend bool operator==(const NatPmpProtocol&, const NatPmpProtocol&) = default;
};
struct PcpProtocol {
  Ipv4 gateway;
  friend bool operator==(const PcpProtocol&, const PcpProtocol&) = default;
};
using PortMapProtocol = std::variant<UpnpIgdProtocol, NatPmpProtocol, PcpProtocol>;

// What removing a mapping from the router takes. A NAT-PMP router keys its mappings by the client's address, so
// the release leaves from the address the mapping was made for.
struct UpnpIgdRelease {
  IgdService service;
  std::uint16_t external_port = 0;
  friend bool operator==(const UpnpIgdRelease&, const UpnpIgdRelease&) = default;
};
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
using PortMapRelease = std::variant<UpnpIgdRelease, NatPmpRelease, PcpRelease>;

// One mapping a router granted: its external address and UDP port forward to the host candidate the caller
// asked for. A plain value; the granted lease tells when to renew it.
struct PortMapping {
  PortMapProtocol protocol;
  PortMapRelease release;
  std::string protocol_name;  // "UPnP-IGD", "NAT-PMP" or "PCP"
  Ipv4 external_addr;
  std::uint16_t external_port = 0;
  std::uint32_t lifetime_secs = 0;  // as the router granted it; never 0 (a permanent lease is refused)
  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16, except 10.10.10.10 (handed out by proxy software).
bool is_private_lan_ipv4(const Ipv4& ip);

// False for this-network, 6.6.0.0/16, the private ranges, shared 100.64.0.0/10, loopback, link-local,
// 192.0.0.0/24, the documentation and benchmarking ranges, and everything from 224.0.0.0 up; true otherwise.
bool is_public_ipv4(const Ipv4& ip);

// Whether `router` lies in the subnet of the interface that holds `local` (its netmask as the system reports
// it), is not `local` itself and is no loopback address.
bool on_local_network(const Ipv4& local, const Ipv4& router);

// The IPv4 default gateway of the calling thread's network namespace; none when it has none.
std::optional<Ipv4> default_gateway_ipv4();

}  // namespace zv::ice::portmap
