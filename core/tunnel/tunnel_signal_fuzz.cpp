// A peer's tunnel signals (offer, answer, candidate) as they arrive through the server. A payload that reads is
// written and read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/tunnel/tunnel_signal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::p2p_rpc;
  const auto payload = read_signal_payload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!payload) return 0;
  const auto again = read_signal_payload(write_signal_payload(*payload));
  if (!again || *again != *payload) std::abort();
  return 0;
}
