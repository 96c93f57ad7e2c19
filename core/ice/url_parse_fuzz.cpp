// Parses arbitrary text as a server URL and writes back whatever parses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ice/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = zv::ice::Url::parse_url(text);
  if (!url) return 0;
  (void)url->text();
  return 0;
}
