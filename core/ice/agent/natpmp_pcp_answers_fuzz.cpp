// A router's NAT-PMP and PCP answers as the port mapper reads them, for the request it sent: the input as a PCP
// MAP answer (for the nonce and port below), a NAT-PMP external address answer and a NAT-PMP map answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ice/agent/portmap_natpmp_pcp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::ice::portmap;
  constexpr PcpNonce kNonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  constexpr std::uint16_t kInternalPort = 5000;
  const std::span<const std::uint8_t> answer(data, size);
  (void)parse_pcp_map_response(answer, kNonce, kInternalPort);
  (void)parse_natpmp_external_ip_response(answer);
  (void)parse_natpmp_map_response(answer, kInternalPort);
  return 0;
}
