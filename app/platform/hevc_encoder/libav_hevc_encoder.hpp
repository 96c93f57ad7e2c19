#pragma once
// The compression session over libavcodec: hevc_vaapi when the machine has a render node that takes it, else
// libx265 (ultrafast, zero latency, no B-frames, closed GOPs, forced keyframes as IDR; above 1920x1080 two frames
// at once, each picture's output coming with the next one's).
#include <string>

#include "app/platform/hevc_encoder/hevc_compression_session.hpp"

namespace zv::app::platform {

class LibavHevcEncoderBackend : public HevcEncoderBackend {
 public:
  // renderNode: the VAAPI device to try ("/dev/dri/renderD128"); empty for libx265 only.
  explicit LibavHevcEncoderBackend(std::string renderNode);
  // The first render node in driDir that opens an hevc_vaapi session, else libx265.
  static std::unique_ptr<LibavHevcEncoderBackend> createDefault(const std::string& driDir = "/dev/dri");

  std::expected<std::unique_ptr<HevcCompressionSession>, std::string> createSession(
      const HevcSessionConfig& config) override;
  std::string name() const override { return renderNode_.empty() ? "libx265" : "hevc_vaapi"; }
  bool pipelines(int width, int height) const override;

 private:
  std::string renderNode_;
};

}  // namespace zv::app::platform
