// The signed file list of a release bundle. A list that reads is written back to the very text it was read
// from: the signature covers that text byte for byte, so two texts must never read as one list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update/bundle/file_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::app::update::bundle;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = parseFileList(text);
  if (list && formatFileList(*list) != text) std::abort();
  return 0;
}
