#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rtc/rtcp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto packets = zv::rtc::rtcp::parse(std::span<const std::uint8_t>(data, size));
  if (packets) {
    // What we write from parsed packets parses again, and writes the same bytes again.
    auto bytes = zv::rtc::rtcp::serialize(*packets);
    auto again = zv::rtc::rtcp::parse(bytes);
    if (!again || zv::rtc::rtcp::serialize(*again) != bytes) __builtin_trap();
  }
  return 0;
}
