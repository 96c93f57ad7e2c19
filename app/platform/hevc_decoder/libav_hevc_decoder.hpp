#pragma once
// Decompression sessions over libavcodec's HEVC decoder: low delay, slice threads only (frame threads would hold
// pictures back), one picture out for every picture in.
#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::platform {

class LibavHevcDecoderBackend : public HevcDecoderBackend {
 public:
  std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> createSession(
      std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
      std::span<const std::uint8_t> pps) override;
};

}  // namespace zv::app::platform
