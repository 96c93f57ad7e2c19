// Connecting a TURN server's TCP stream, with the fallback for host names of wildcard-DNS services.
#include <array>
#include <charconv>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/util/resolve.hpp"

namespace zv::ice::turn_tcp_conn {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

// Public services whose name servers answer a name that spells an IPv4 address with that address; the longer
// suffix is tested first.
constexpr std::array<std::string_view, 2> kWildcardDnsSuffixes = {".sslip.io", ".nip.io"};

std::optional<std::uint8_t> parse_octet(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// One connection attempt to any of `host`'s addresses before `deadline`.
asio::awaitable<net::IoResult<tcp::socket>> attempt(const asio::any_io_executor& executor,
                                                    const std::shared_ptr<runtime::Clock>& clock,
                                                    const std::string& host, std::uint16_t port) {
  const auto deadline = clock->monotonic() + kConnectTimeout;
  auto addresses = co_await util::resolve_host(executor, clock, host, port, kConnectTimeout);
  if (!addresses) co_return std::unexpected(addresses.error());
  std::vector<tcp::endpoint> endpoints;
  for (const auto& a : *addresses) endpoints.emplace_back(a.ip, a.port);
  tcp::socket socket(executor);
  auto outcome = co_await (asio::async_connect(socket, endpoints, asio::as_tuple(asio::use_awaitable)) ||
                           clock->sleep_until(deadline));
  if (outcome.index() == 1) co_return std::unexpected(net::IoError{net::IoErrorKind::TimedOut, "timed out"});
  if (const auto& [ec, endpoint] = std::get<0>(outcome); ec) {
    co_return std::unexpected(net::IoError{net::IoErrorKind::Other, ec.message()});
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

}  // namespace

std::optional<asio::ip::address_v4> extract_wildcard_dns_ipv4(std::string_view host) {
  while (!host.empty() && std::isspace(static_cast<unsigned char>(host.front()))) host.remove_prefix(1);
  while (!host.empty() && std::isspace(static_cast<unsigned char>(host.back()))) host.remove_suffix(1);
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest;
  for (const std::string_view suffix : kWildcardDnsSuffixes) {
    if (name.size() > suffix.size() && std::string_view(name).ends_with(suffix)) {
      rest = std::string_view(name).substr(0, name.size() - suffix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  if (const auto dot = rest.rfind('.'); dot != std::string_view::npos) rest = rest.substr(dot + 1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto hyphen = rest.find('-', start);
    pieces.push_back(rest.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start));
    if (hyphen == std::string_view::npos) break;
    start = hyphen + 1;
  }
  if (pieces.size() < 4) return std::nullopt;
  asio::ip::address_v4::bytes_type octets{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto octet = parse_octet(pieces[pieces.size() - 4 + i]);
    if (!octet) return std::nullopt;
    octets[i] = *octet;
  }
  return asio::ip::address_v4(octets);
}

asio::awaitable<net::IoResult<tcp::socket>> connect_tcp(asio::any_io_executor executor,
                                                        std::shared_ptr<runtime::Clock> clock, std::string host,
                                                        std::uint16_t port) {
  auto first = co_await attempt(executor, clock, host, port);
  if (first) co_return first;
  if (const auto embedded = extract_wildcard_dns_ipv4(host)) {
    auto direct = co_await attempt(executor, clock, embedded->to_string(), port);
    if (direct) co_return direct;
  }
  if (first.error().kind == net::IoErrorKind::TimedOut) {
    co_return std::unexpected(
        net::IoError{net::IoErrorKind::TimedOut, fmt::format("TURN TCP connect timeout to {}:{}", host, port)});
  }
  co_return first;
}

}  // namespace zv::ice::turn_tcp_conn
