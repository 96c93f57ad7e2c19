// A peer's video stream as the client decodes it: access units (each a 2-byte big-endian length and that many
// bytes of Annex-B) into the client's decoder over libavcodec. One decoder serves the whole run (each makes a
// thread of its own) and is brought back to the state of a new one after each input; its sessions decode without
// slice threads (libavcodec is not instrumented, and starting and joining them took most of the time). Inputs
// are kept small: libavcodec is slow under the sanitizers and the stream's structure, not its size, is tried.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::app;
  constexpr std::size_t kLargestInput = 65536;
  if (size > kLargestInput) return 0;
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  static client_view::ZeroCopyHEVCDecoder decoder(std::make_shared<platform::LibavHevcDecoderBackend>("", 1),
                                                  [] { return 1000.0; });
  (void)quiet;
  std::uint64_t pts = 0;
  while (size >= 2) {
    const std::size_t length = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    decoder.decodeAnnexBFrame(data + 2, length, pts += 16667);
    data += 2 + length;
    size -= 2 + length;
  }
  // As a new decoder stands: no parameter set, no session (this input's has ended once the call returns).
  decoder.invalidate(true);
  decoder.drainTeardownForTesting();
  return 0;
}
