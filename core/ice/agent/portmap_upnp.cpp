#include "core/ice/agent/portmap_upnp.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
namespace urls = boost::urls;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

constexpr std::string_view kModule = "ice::portmap";
constexpr std::uint16_t kStatusOk = 200;
constexpr std::uint16_t kStatusServerError = 500;
constexpr int kUpnpConflict = 718;
constexpr int kUpnpOnlyPermanentLeases = 725;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A text that can stand in a request line or header as it is: not empty, no white space, no control character.
bool safe_in_request(std::string_view text) {
  return !text.empty() && std::ranges::none_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

// A service type also goes into an XML attribute and a quoted header value.
bool safe_service_type(std::string_view text) {
  return safe_in_request(text) && text.find_first_of("\"'<>&") == std::string_view::npos;
}

// Where an http URL on a private-LAN IPv4 address points, and the Host header and request target for it.
struct HttpTarget {
  Ipv4 ip;
  std::uint16_t port = 80;
  std::string host;
  std::string path;
};

UpnpResult<HttpTarget> http_target(const urls::url_view& url) {
  if (url.scheme() != "http") return std::unexpected("not an http URL: " + std::string(url.buffer()));
  if (url.host_type() != urls::host_type::ipv4) {
    return std::unexpected("not an IPv4 address: " + std::string(url.buffer()));
  }
  HttpTarget target;
  target.ip = Ipv4(url.host_ipv4_address().to_uint());
  if (!is_private_lan_ipv4(target.ip)) return std::unexpected("not on a private network: " + target.ip.to_string());
  if (url.has_port()) {
    if (url.port().empty() || url.port_number() == 0) return std::unexpected("no usable port: " + std::string(url.buffer()));
    target.port = url.port_number();
  }
  target.host = target.port == 80 ? target.ip.to_string() : fmt::format("{}:{}", target.ip.to_string(), target.port);
  target.path = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) target.path += "?" + std::string(url.encoded_query());
  if (!safe_in_request(target.path)) return std::unexpected("unsafe request target in " + std::string(url.buffer()));
  return target;
}

// The local name of an element: without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && equals_ignoring_case(local_name(node), name);
}

// The first element named `name` at or below `root`, in document order.
pugi::xml_node find_element(const pugi::xml_node& root, std::string_view name) {
  return root.find_node([name](const pugi::xml_node& node) { return named(node, name); });
}

// Every element named `name` below `root`, in document order.
std::vector<pugi::xml_node> find_elements(const pugi::xml_node& root, std::string_view name) {
  std::vector<pugi::xml_node> found;
  std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children()) {
      if (named(child, name)) found.push_back(child);
      walk(child);
    }
  };
  walk(root);
  return found;
}

std::string_view element_text(const pugi::xml_node& node) { return trim(node.text().get()); }

// The child element's text; empty when there is none.
std::string_view child_text(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& child : parent.children()) {
    if (named(child, name)) return element_text(child);
  }
  return {};
}

UpnpResult<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view xml) {
  auto doc = std::make_unique<pugi::xml_document>();
  // No DOCTYPE processing and no entity expansion beyond the predefined ones: a router gets no say in either.
  const pugi::xml_parse_result parsed = doc->load_buffer(xml.data(), xml.size(), pugi::parse_default,
                                                         pugi::encoding_utf8);
  if (!parsed) return std::unexpected(fmt::format("malformed XML at byte {}: {}", parsed.offset, parsed.description()));
  return doc;
}

int service_rank(std::string_view type) {
  static constexpr std::string_view kRanked[] = {
      "urn:schemas-upnp-org:service:WANIPConnection:2",
      "urn:schemas-upnp-org:service:WANIPConnection:1",
      "urn:schemas-upnp-org:service:WANPPPConnection:1",
  };
  for (int rank = 0; rank < 3; ++rank) {
    if (equals_ignoring_case(type, kRanked[rank])) return rank;
  }
  return -1;
}

std::string add_port_mapping_body(const IgdService& service, Ipv4 local_addr, std::uint16_t local_port,
                                  std::uint16_t external_port, std::uint32_t lease) {
  return soap_body("AddPortMapping", service.service_type,
                   {{"NewRemoteHost", ""},
                    {"NewExternalPort", std::to_string(external_port)},
                    {"NewProtocol", "UDP"},
                    {"NewInternalPort", std::to_string(local_port)},
                    {"NewInternalClient", local_addr.to_string()},
                    {"NewEnabled", "1"},
                    {"NewPortMappingDescription", std::string(UPNP_MAPPING_DESCRIPTION)},
                    {"NewLeaseDuration", std::to_string(lease)}});
}

// What one AddPortMapping answer means.
enum class AddOutcome { Mapped, Conflict, Refused };

UpnpResult<AddOutcome> judge_add_answer(const UpnpResult<HttpAnswer>& answer) {
  if (!answer) return std::unexpected("AddPortMapping: " + answer.error());
  if (answer->status == kStatusOk) return AddOutcome::Mapped;
  if (answer->status != kStatusServerError) {
    return std::unexpected(fmt::format("AddPortMapping: HTTP status {}", answer->status));
  }
  const auto code = parse_upnp_error_code(answer->body);
  // A forward without an end would outlive us on the router: a router that allows no other is not used.
  if (code == kUpnpOnlyPermanentLeases) return std::unexpected("AddPortMapping: the router grants only permanent leases");
  if (code == kUpnpConflict) return AddOutcome::Conflict;
  return std::unexpected(fmt::format("AddPortMapping: UPnP error {}", code ? std::to_string(*code) : "without a code"));
}

asio::awaitable<UpnpResult<HttpAnswer>> http_exchange_unbounded(asio::any_io_executor executor, Ipv4 ip,
                                                                std::uint16_t port, std::string request) {
  tcp::socket socket(executor);
  const auto as_tuple = asio::as_tuple(asio::use_awaitable);
  if (auto [ec] = co_await socket.async_connect(tcp::endpoint(ip, port), as_tuple); ec) {
    co_return std::unexpected("connect: " + ec.message());
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), as_tuple); ec) {
    co_return std::unexpected("write: " + ec.message());
  }
  std::string bytes;
  std::array<char, HTTP_READ_SIZE> chunk;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), as_tuple);
    bytes.append(chunk.data(), n);
    if (bytes.size() > HTTP_ANSWER_LIMIT) {
      co_return std::unexpected(fmt::format("answer larger than {} bytes", HTTP_ANSWER_LIMIT));
    }
    if (ec == asio::error::eof) break;
    if (ec) co_return std::unexpected("read: " + ec.message());
  }
  co_return parse_http_answer(bytes);
}

}  // namespace

std::string ssdp_search_request(std::string_view search_target) {
  return fmt::format("M-SEARCH * HTTP/1.1\r\nHOST: {}:{}\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: {}\r\n\r\n",
                     SSDP_MULTICAST_ADDR, SSDP_PORT, search_target);
}

std::optional<urls::url> parse_ssdp_location(std::string_view answer) {
  constexpr std::string_view kName = "location:";
  while (!answer.empty()) {
    const auto end = answer.find('\n');
    const std::string_view line = trim(answer.substr(0, end));
    answer = end == std::string_view::npos ? std::string_view{} : answer.substr(end + 1);
    if (line.size() < kName.size() || !equals_ignoring_case(line.substr(0, kName.size()), kName)) continue;
    const auto parsed = urls::parse_absolute_uri(trim(line.substr(kName.size())));
    if (!parsed || !http_target(*parsed)) return std::nullopt;
    return urls::url(*parsed);
  }
  return std::nullopt;
}

UpnpResult<IgdService> parse_upnp_description_xml(const urls::url_view& location, std::string_view xml) {
  const auto doc = parse_xml(xml);
  if (!doc) return std::unexpected("device description: " + doc.error());
  urls::url base(location);
  if (const pugi::xml_node url_base = find_element(**doc, "URLBase")) {
    if (const auto parsed = urls::parse_absolute_uri(element_text(url_base))) base = urls::url(*parsed);
  }
  int best_rank = 3;
  std::string_view service_type, control_url;
  for (const pugi::xml_node& service : find_elements(**doc, "service")) {
    const std::string_view type = child_text(service, "serviceType");
    const int rank = service_rank(type);
    if (rank < 0) continue;
    const std::string_view control = child_text(service, "controlURL");
    if (control.empty() || rank >= best_rank) continue;
    best_rank = rank;
    service_type = type;
    control_url = control;
  }
  if (control_url.empty()) return std::unexpected("device description: no WAN connection service");
  if (!safe_service_type(service_type)) return std::unexpected("device description: unsafe service type");
  const auto reference = urls::parse_uri_reference(control_url);
  if (!reference) return std::unexpected("device description: unusable control URL");
  urls::url resolved;
  if (!urls::resolve(base, *reference, resolved)) return std::unexpected("device description: unresolvable control URL");
  const auto target = http_target(resolved);
  if (!target) return std::unexpected("control URL " + target.error());
  return IgdService{target->host, target->path, std::string(service_type), target->ip, target->port};
}

UpnpResult<Ipv4> parse_upnp_external_ip_xml(std::string_view xml) {
  const auto doc = parse_xml(xml);
  if (!doc) return std::unexpected("GetExternalIPAddress: " + doc.error());
  const std::string text(element_text(find_element(**doc, "NewExternalIPAddress")));
  boost::system::error_code ec;
  const Ipv4 ip = boost::asio::ip::make_address_v4(text, ec);
  // inet_pton's form only: four decimal numbers, nothing else.
  if (ec || ip.to_string() != text) return std::unexpected("GetExternalIPAddress: no IPv4 address");
  if (!is_public_ipv4(ip)) return std::unexpected("GetExternalIPAddress: not a public address: " + text);
  return ip;
}

std::optional<int> parse_upnp_error_code(std::string_view xml) {
  const auto doc = parse_xml(xml);
  if (!doc) return std::nullopt;
  const std::string_view text = element_text(find_element(**doc, "errorCode"));
  int code = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

std::uint16_t alternative_external_port(std::uint16_t internal_port) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(internal_port + 137) | 0x8000);
}

std::string soap_body(std::string_view action, std::string_view service_type,
                      const std::vector<std::pair<std::string_view, std::string>>& arguments) {
  std::string body = fmt::format(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:{} xmlns:u=\"{}\"",
      action, service_type);
  if (arguments.empty()) return body + "/></s:Body></s:Envelope>";
  body += ">";
  for (const auto& [name, value] : arguments) body += fmt::format("<{0}>{1}</{0}>", name, value);
  return body + fmt::format("</u:{}></s:Body></s:Envelope>", action);
}

std::string soap_request(const IgdService& service, std::string_view action, std::string_view body) {
  return fmt::format(
      "POST {} HTTP/1.1\r\nHost: {}\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: {}\r\n"
      "SOAPACTION: \"{}#{}\"\r\nConnection: close\r\n\r\n{}",
      service.control_path, service.host, body.size(), service.service_type, action, body);
}

UpnpResult<HttpAnswer> parse_http_answer(std::string_view bytes) {
  const std::string text = text::utf8_lossy(bytes);
  // The head ends at the first blank line, whichever line ends the router writes.
  std::size_t split = text.find("\r\n\r\n");
  std::size_t separator = 4;
  if (const auto lf_only = text.find("\n\n"); lf_only < split) {
    split = lf_only;
    separator = 2;
  }
  if (split == std::string::npos) return std::unexpected("HTTP answer without a blank line after its head");
  std::string_view status_line = std::string_view(text).substr(0, std::min(split, text.find('\n')));
  if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
  // The second word of "HTTP/1.1 200 OK".
  const auto word_start = status_line.find_first_not_of(" \t", status_line.find_first_of(" \t"));
  std::string_view code = word_start == std::string_view::npos ? std::string_view{} : status_line.substr(word_start);
  code = code.substr(0, code.find_first_of(" \t"));
  if (!code.empty() && code.front() == '+') code.remove_prefix(1);
  std::uint16_t status = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (code.empty() || ec != std::errc() || end != code.data() + code.size()) {
    return std::unexpected("HTTP answer without a status code");
  }
  return HttpAnswer{status, text.substr(split + separator)};
}

asio::awaitable<UpnpResult<HttpAnswer>> http_exchange(asio::any_io_executor executor,
                                                      std::shared_ptr<runtime::Clock> clock, Ipv4 ip,
                                                      std::uint16_t port, std::string request) {
  auto outcome = co_await (http_exchange_unbounded(executor, ip, port, std::move(request)) ||
                           clock->sleep_for(HTTP_EXCHANGE_BUDGET));
  if (outcome.index() == 1) {
    co_return std::unexpected(fmt::format("no complete answer from {}:{} within {} ms", ip.to_string(), port,
                                          HTTP_EXCHANGE_BUDGET.count()));
  }
  co_return std::get<0>(std::move(outcome));
}

asio::awaitable<UpnpResult<HttpAnswer>> soap_post(asio::any_io_executor executor,
                                                  std::shared_ptr<runtime::Clock> clock, IgdService service,
                                                  std::string action, std::string body) {
  if (!safe_in_request(service.host) || !safe_in_request(service.control_path) ||
      !safe_service_type(service.service_type)) {
    co_return std::unexpected("unsafe text in the control endpoint");
  }
  co_return co_await http_exchange(std::move(executor), std::move(clock), service.control_ip, service.control_port,
                                   soap_request(service, action, body));
}

asio::awaitable<UpnpResult<urls::url>> ssdp_search(asio::any_io_executor executor,
                                                   std::shared_ptr<runtime::Clock> clock, Ipv4 local_addr) {
  auto bound = net::bind_udp(executor, net::SocketAddr{local_addr, 0});
  if (!bound) co_return std::unexpected("SSDP socket: " + bound.error().text);
  const auto conn = *bound;
  const net::SocketAddr group{boost::asio::ip::make_address_v4(std::string(SSDP_MULTICAST_ADDR)), SSDP_PORT};
  for (const std::string_view target : SSDP_SEARCH_TARGETS) {
    const std::string request = ssdp_search_request(target);
    (void)co_await conn->send_to(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()),
                                 group);
  }
  const auto window_end = clock->monotonic() + SSDP_ANSWER_WINDOW;
  const auto gateway = default_gateway_ipv4();
  std::optional<urls::url> chosen;
  std::string last_refusal = "no answer";
  std::vector<std::uint8_t> buffer(SSDP_BUFFER);
  while (clock->monotonic() < window_end) {
    auto outcome = co_await (conn->recv_from(buffer) || clock->sleep_until(window_end));
    if (outcome.index() == 1 || !std::get<0>(outcome)) break;
    const net::Received& received = *std::get<0>(outcome);
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), std::min(received.size, buffer.size()));
    if (!text::is_valid_utf8(text)) continue;
    auto location = parse_ssdp_location(text);
    if (!location) continue;
    const Ipv4 host(location->host_ipv4_address().to_uint());
    // Anyone on the network can answer a multicast search; only the router itself may name its description.
    if (!received.from.ip.is_v4() || received.from.ip.to_v4() != host) {
      last_refusal = "an answer from " + received.from.ip.to_string() + " named another host";
      continue;
    }
    if (!on_local_network(local_addr, host)) {
      last_refusal = "an answer from " + host.to_string() + ", which is not on the local network";
      continue;
    }
    const bool from_gateway = gateway && host == *gateway;
    if (!chosen || from_gateway) chosen = std::move(location);
    if (from_gateway) break;
  }
  co_await conn->close();
  if (!chosen) co_return std::unexpected("SSDP: " + last_refusal);
  co_return *chosen;
}

asio::awaitable<UpnpResult<IgdService>> fetch_igd_service(asio::any_io_executor executor,
                                                          std::shared_ptr<runtime::Clock> clock, Ipv4 local_addr,
                                                          urls::url location) {
  const auto target = http_target(location);
  if (!target) co_return std::unexpected("device description " + target.error());
  if (!safe_in_request(target->host)) co_return std::unexpected("device description: unsafe host");
  const std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: ZVRemote/1.0\r\nConnection: close\r\n\r\n", target->path,
      target->host);
  const auto answer = co_await http_exchange(executor, clock, target->ip, target->port, request);
  if (!answer) co_return std::unexpected("device description: " + answer.error());
  if (answer->status != kStatusOk) {
    co_return std::unexpected(fmt::format("device description: HTTP status {}", answer->status));
  }
  auto service = parse_upnp_description_xml(location, answer->body);
  if (service && !on_local_network(local_addr, service->control_ip)) {
    co_return std::unexpected("control URL not on the local network: " + service->control_ip.to_string());
  }
  co_return service;
}

asio::awaitable<UpnpResult<PortMapping>> upnp_add_mapping(asio::any_io_executor executor,
                                                          std::shared_ptr<runtime::Clock> clock, IgdService service,
                                                          Ipv4 local_addr, std::uint16_t local_port) {
  const auto ip_answer = co_await soap_post(executor, clock, service, "GetExternalIPAddress",
                                            soap_body("GetExternalIPAddress", service.service_type, {}));
  if (!ip_answer) co_return std::unexpected("GetExternalIPAddress: " + ip_answer.error());
  if (ip_answer->status != kStatusOk) {
    co_return std::unexpected(fmt::format("GetExternalIPAddress: HTTP status {}", ip_answer->status));
  }
  const auto external = parse_upnp_external_ip_xml(ip_answer->body);
  if (!external) co_return std::unexpected(external.error());
  std::uint16_t external_port = local_port;
  for (;;) {
    const auto answer =
        co_await soap_post(executor, clock, service, "AddPortMapping",
                           add_port_mapping_body(service, local_addr, local_port, external_port, UPNP_LEASE_SECS));
    const auto outcome = judge_add_answer(answer);
    if (!outcome) co_return std::unexpected(outcome.error());
    if (*outcome == AddOutcome::Mapped) break;
    // The port is moved once; a second conflict ends the attempt.
    if (external_port != local_port) co_return std::unexpected("AddPortMapping: the alternative port conflicts too");
    external_port = alternative_external_port(local_port);
  }
  co_return PortMapping{UpnpIgdProtocol{service},   UpnpIgdRelease{service, external_port}, "UPnP-IGD", *external,
                        external_port, UPNP_LEASE_SECS};
}

asio::awaitable<UpnpResult<std::uint32_t>> upnp_renew_mapping(asio::any_io_executor executor,
                                                              std::shared_ptr<runtime::Clock> clock,
                                                              IgdService service, Ipv4 local_addr,
                                                              std::uint16_t local_port, std::uint16_t external_port) {
  const auto body = add_port_mapping_body(service, local_addr, local_port, external_port, UPNP_LEASE_SECS);
  const auto outcome = judge_add_answer(co_await soap_post(executor, clock, service, "AddPortMapping", body));
  if (!outcome) co_return std::unexpected(outcome.error());
  if (*outcome != AddOutcome::Mapped) co_return std::unexpected("AddPortMapping: the port is taken now");
  co_return UPNP_LEASE_SECS;
}

asio::awaitable<void> upnp_delete_port_mapping(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                               IgdService service, std::uint16_t external_port) {
  const auto body = soap_body("DeletePortMapping", service.service_type,
                              {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(external_port)},
                               {"NewProtocol", "UDP"}});
  (void)co_await soap_post(std::move(executor), std::move(clock), std::move(service), "DeletePortMapping", body);
}

asio::awaitable<std::optional<PortMapping>> map_via_upnp_igd(asio::any_io_executor executor,
                                                             std::shared_ptr<runtime::Clock> clock, Ipv4 local_addr,
                                                             std::uint16_t local_port) {
  auto mapping = co_await [&]() -> asio::awaitable<UpnpResult<PortMapping>> {
    auto location = co_await ssdp_search(executor, clock, local_addr);
    if (!location) co_return std::unexpected(location.error());
    auto service = co_await fetch_igd_service(executor, clock, local_addr, std::move(*location));
    if (!service) co_return std::unexpected(service.error());
    co_return co_await upnp_add_mapping(executor, clock, std::move(*service), local_addr, local_port);
  }();
  if (!mapping) {
    // The reason may quote what a device on the link answered (a URL, an address text).
    runtime::trace::debug(kModule, "no UPnP-IGD mapping",
                          {{"local", local_addr.to_string()}, {"reason", runtime::trace::received(mapping.error(), 200)}});
    co_return std::nullopt;
  }
  co_return std::move(*mapping);
}

}  // namespace zv::ice::portmap
