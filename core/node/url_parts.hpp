#pragma once
// The parts of an absolute "scheme://authority/path?query" URL that the node's own connections need. Hosts are
// a name, a dotted IPv4 address or a bracketed IPv6 address; user information is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/error.hpp"

namespace zv::node {

struct UrlParts {
  std::string scheme;      // lower-case
  std::string host;        // without brackets
  bool host_is_name = false;
  std::optional<std::uint16_t> port;
  std::string host_field;  // the authority as written: host (bracketed for IPv6) and ":port" when given
  std::string target;      // path and query, "/" at least; a fragment is dropped
};

// The URL's parts, or why it is not a usable absolute URL.
Result<UrlParts> split_url(std::string_view url);

}  // namespace zv::node
