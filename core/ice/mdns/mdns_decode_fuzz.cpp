// Decodes arbitrary bytes as an mDNS message; what decodes must encode and decode again to the same message.
#include <cstdint>
#include <cstdlib>

#include "core/ice/mdns/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::ice::mdns;
  auto message = decode(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  for (const auto* section : {&message->answers, &message->authorities, &message->additionals}) {
    for (const Record& r : *section) (void)r.address();
  }
  auto bytes = encode(*message);
  if (!bytes) std::abort();
  auto again = decode(*bytes);
  if (!again || *again != *message) std::abort();
  return 0;
}
