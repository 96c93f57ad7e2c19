// Splits arbitrary text as a server URL, and checks that what it accepts holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/node/url_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  auto parts = zv::node::split_url(url);
  if (!parts) return 0;
  if (parts->scheme.empty() || parts->host.empty() || !parts->target.starts_with('/')) std::abort();
  if (parts->host_field.find(parts->host) == std::string::npos) std::abort();
  return 0;
}
