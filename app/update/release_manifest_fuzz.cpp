// The release manifest as the update check reads it from the update host.
#include <cstddef>
#include <cstdint>

#include "app/update/release_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zv::app::update::decodeReleaseManifest(QByteArrayView(data, static_cast<qsizetype>(size)));
  return 0;
}
