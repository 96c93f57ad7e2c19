#pragma once
// Decompression sessions over libavcodec's HEVC decoder: low delay, one picture out for every picture in. On a
// render node it decodes with VAAPI and brings each picture back to memory as planar 4:2:0; where the node cannot
// take the stream (libavcodec drops a hardware decoder that fails to start), and without a node, in software
// with slice threads only (frame threads would hold pictures back).
#include <memory>
#include <string>

#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::platform {

class LibavHevcDecoderBackend : public HevcDecoderBackend {
 public:
  // renderNode: the VAAPI device to decode on ("/dev/dri/renderD128"); empty for software only.
  // softwareThreads: the slice threads of a session that decodes in software. Each session starts and joins its
  // own, so a caller that makes many short sessions (the fuzz target) asks for 1.
  explicit LibavHevcDecoderBackend(std::string renderNode = {}, int softwareThreads = 4);
  // The first render node in driDir whose VAAPI device opens for libavcodec's HEVC decoder, else software.
  static std::shared_ptr<LibavHevcDecoderBackend> createDefault(const std::string& driDir = "/dev/dri");

  std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> createSession(
      std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
      std::span<const std::uint8_t> pps) override;
  // Which decoder it drives ("hevc with VAAPI", "hevc").
  std::string name() const { return renderNode_.empty() ? "hevc" : "hevc with VAAPI"; }

 private:
  std::string renderNode_;
  int softwareThreads_;
};

}  // namespace zv::app::platform
