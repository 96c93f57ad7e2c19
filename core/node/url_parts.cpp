#include "core/node/url_parts.hpp"

#include <charconv>

#include "core/runtime/text.hpp"

namespace zv::node {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

bool is_ipv6_text(std::string_view s) {
  if (s.size() < 2) return false;
  for (char c : s) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.') return false;
  }
  return s.find(':') != std::string_view::npos;
}

// What may stand in a request target as it goes on the wire: printable ASCII but space, and UTF-8 bytes.
bool is_target(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

Result<UrlParts> split_url(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return fail("not an absolute URL");
  UrlParts parts;
  parts.scheme = text::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("user information is not supported");

  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return fail("unclosed IPv6 address");
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return fail("invalid host");
    if (!after.empty()) port = after.substr(1);
    host = host.substr(1, close - 1);
    if (!is_ipv6_text(host)) return fail("invalid IPv6 address");
  } else {
    if (const std::size_t port_colon = host.rfind(':'); port_colon != std::string_view::npos) {
      port = host.substr(port_colon + 1);
      host = host.substr(0, port_colon);
    }
    if (!is_name(host)) return fail(host.empty() ? "no host" : "invalid host");
    // Digits and dots only make an IPv4 address, never a name.
    parts.host_is_name = host.find_first_not_of("0123456789.") != std::string_view::npos;
  }
  parts.host = std::string(host);

  if (port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (port->empty() || ec != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535) {
      return fail("invalid port");
    }
    parts.port = static_cast<std::uint16_t>(value);
  }
  parts.host_field = std::string(authority);

  rest = rest.substr(0, rest.find('#'));
  if (!is_target(rest)) return fail("invalid character in path or query");
  // Appended rather than concatenated: g++ 12 at -O2 takes "/" + std::string for an overflowing copy.
  if (rest.empty() || rest.front() != '/') parts.target.push_back('/');
  parts.target.append(rest);
  return parts;
}

}  // namespace zv::node
