// Parses arbitrary text as a candidate line; whatever parses must write a line that reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ice/candidate/candidate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto candidate = zv::ice::unmarshal_candidate(text);
  if (!candidate) return 0;
  (void)(*candidate)->text();
  (void)(*candidate)->foundation();
  const auto line = (*candidate)->marshal();
  auto again = zv::ice::unmarshal_candidate(line);
  if (!again || !(*again)->equal(**candidate) || (*again)->marshal() != line) std::abort();
  return 0;
}
