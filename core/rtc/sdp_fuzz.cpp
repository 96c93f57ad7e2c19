#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rtc/sdp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto d = zv::rtc::sdp::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (d) {
    // What we write from a parsed description must parse again to the same model.
    auto again = zv::rtc::sdp::parse(zv::rtc::sdp::write(*d));
    if (!again || !(*again == *d)) __builtin_trap();
  }
  return 0;
}
