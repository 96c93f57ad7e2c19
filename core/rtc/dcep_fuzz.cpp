#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rtc/dcep.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = zv::rtc::dcep::decode(std::span<const std::uint8_t>(data, size));
  if (m && std::holds_alternative<zv::rtc::dcep::Open>(*m)) {
    auto again = zv::rtc::dcep::decode(zv::rtc::dcep::encode(std::get<zv::rtc::dcep::Open>(*m)));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  return 0;
}
