#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rtc/rtp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto packet = zv::rtc::rtp::parse(std::span<const std::uint8_t>(data, size));
  if (packet) {
    // Written back without its padding, the packet parses to itself.
    auto again = zv::rtc::rtp::parse(zv::rtc::rtp::serialize(*packet));
    if (!again || !(*again == *packet)) __builtin_trap();
  }
  return 0;
}
