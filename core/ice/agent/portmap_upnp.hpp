#pragma once
// Asking a UPnP Internet Gateway Device for a UDP port mapping: an SSDP search on the local network, the router's
// device description over HTTP, its WAN connection service, and the SOAP actions GetExternalIPAddress,
// AddPortMapping and DeletePortMapping. Router answers are trusted only as far as they must be: the SSDP answer
// must come from the host its LOCATION names, every router address must be on the local network, XML is parsed
// with a real parser, and texts that go into a request are checked first. Every step has a budget of a few
// hundred milliseconds; a failure ends the attempt with a reason and no mapping.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include "core/ice/agent/portmap.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice::portmap {

inline constexpr std::string_view SSDP_MULTICAST_ADDR = "239.255.255.250";
inline constexpr std::uint16_t SSDP_PORT = 1900;
inline constexpr std::string_view SSDP_SEARCH_TARGETS[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
};
inline constexpr auto SSDP_ANSWER_WINDOW = std::chrono::milliseconds(320);
inline constexpr std::size_t SSDP_BUFFER = 2048;
inline constexpr auto HTTP_EXCHANGE_BUDGET = std::chrono::milliseconds(280);
inline constexpr std::size_t HTTP_READ_SIZE = 2048;
inline constexpr std::size_t HTTP_ANSWER_LIMIT = 65536;
inline constexpr std::uint32_t UPNP_LEASE_SECS = 1800;
inline constexpr std::string_view UPNP_MAPPING_DESCRIPTION = "ZVRemote";

// Why a UPnP-IGD step gave nothing, for the trace.
using UpnpError = std::string;
template <typename T>
using UpnpResult = std::expected<T, UpnpError>;

// The M-SEARCH datagram for one search target.
std::string ssdp_search_request(std::string_view search_target);

// The LOCATION of an SSDP answer: the first header line named "location" (any case), an absolute http URL on a
// private-LAN IPv4 address; none when the first such line is anything else or there is none.
std::optional<boost::urls::url> parse_ssdp_location(std::string_view answer);

// The control endpoint of the best WAN connection service of a device description (WANIPConnection:2, then :1,
// then WANPPPConnection:1; the first of equals), its control URL resolved against URLBase or else `location`. The
// control URL must be http on a private-LAN IPv4 address. Malformed XML, no such service, or a text that would
// not be safe in a request line give the reason.
UpnpResult<IgdService> parse_upnp_description_xml(const boost::urls::url_view& location, std::string_view xml);

// NewExternalIPAddress of a GetExternalIPAddress answer, when it is a public IPv4 address.
UpnpResult<Ipv4> parse_upnp_external_ip_xml(std::string_view xml);

// The UPnP errorCode of a SOAP fault; none when the body holds none.
std::optional<int> parse_upnp_error_code(std::string_view xml);

// The external port AddPortMapping falls back to when the router reports a conflict: ((internal + 137) mod 65536)
// with the top bit set.
std::uint16_t alternative_external_port(std::uint16_t internal_port);

// The SOAP 1.1 envelope of one action on `service_type`, with its arguments in order.
std::string soap_body(std::string_view action, std::string_view service_type,
                      const std::vector<std::pair<std::string_view, std::string>>& arguments);
// The whole POST request of one action.
std::string soap_request(const IgdService& service, std::string_view action, std::string_view body);

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
};
// Splits an HTTP answer (decoded leniently as UTF-8) at its first blank line (CRLF CRLF or LF LF) and reads
// the status code, the second word of the status line.
UpnpResult<HttpAnswer> parse_http_answer(std::string_view bytes);

// One HTTP exchange with `ip`:`port`: connect, write `request`, read until the server closes, all within
// HTTP_EXCHANGE_BUDGET. An answer of more than HTTP_ANSWER_LIMIT bytes is refused.
boost::asio::awaitable<UpnpResult<HttpAnswer>> http_exchange(boost::asio::any_io_executor executor,
                                                             std::shared_ptr<runtime::Clock> clock, Ipv4 ip,
                                                             std::uint16_t port, std::string request);

// One SOAP action on the service.
boost::asio::awaitable<UpnpResult<HttpAnswer>> soap_post(boost::asio::any_io_executor executor,
                                                         std::shared_ptr<runtime::Clock> clock, IgdService service,
                                                         std::string action, std::string body);

// The SSDP search from a socket on `local_addr`: the three requests, then the first acceptable answer within the
// window, one from the default gateway at once and any other at the window's end.
boost::asio::awaitable<UpnpResult<boost::urls::url>> ssdp_search(boost::asio::any_io_executor executor,
                                                                 std::shared_ptr<runtime::Clock> clock,
                                                                 Ipv4 local_addr);

// The device description at `location` and its WAN connection service; the router must be on the local network
// of `local_addr`.
boost::asio::awaitable<UpnpResult<IgdService>> fetch_igd_service(boost::asio::any_io_executor executor,
                                                                 std::shared_ptr<runtime::Clock> clock,
                                                                 Ipv4 local_addr, boost::urls::url location);

// GetExternalIPAddress, then AddPortMapping of `local_addr`:`local_port` for UPNP_LEASE_SECS, once more at the
// alternative port after a 718 conflict. A router that grants only permanent leases (725) gives no mapping.
boost::asio::awaitable<UpnpResult<PortMapping>> upnp_add_mapping(boost::asio::any_io_executor executor,
                                                                 std::shared_ptr<runtime::Clock> clock,
                                                                 IgdService service, Ipv4 local_addr,
                                                                 std::uint16_t local_port);

// AddPortMapping again for the mapping's external port; the granted lease, or the reason there is none.
boost::asio::awaitable<UpnpResult<std::uint32_t>> upnp_renew_mapping(boost::asio::any_io_executor executor,
                                                                     std::shared_ptr<runtime::Clock> clock,
                                                                     IgdService service, Ipv4 local_addr,
                                                                     std::uint16_t local_port,
                                                                     std::uint16_t external_port);

// DeletePortMapping of `external_port`; the answer is not looked at.
boost::asio::awaitable<void> upnp_delete_port_mapping(boost::asio::any_io_executor executor,
                                                      std::shared_ptr<runtime::Clock> clock, IgdService service,
                                                      std::uint16_t external_port);

// The search, the description, then the mapping; none at the first step that fails (its reason is traced).
boost::asio::awaitable<std::optional<PortMapping>> map_via_upnp_igd(boost::asio::any_io_executor executor,
                                                                    std::shared_ptr<runtime::Clock> clock,
                                                                    Ipv4 local_addr, std::uint16_t local_port);

}  // namespace zv::ice::portmap
