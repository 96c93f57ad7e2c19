#pragma once
// One HEVC compression session: real time, no frame reordering, a bounded rate, a largest keyframe interval, and
// keyframes on request. A picture's output comes before encode() returns, except in a pipelined session that
// encodes two pictures at once (the large sizes): there it comes with a later picture's.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::platform {

struct HevcSessionConfig {
  int width = 0;
  int height = 0;
  std::uint16_t fps = 60;
  double maxKeyframeIntervalSeconds = 5.0;
  std::uint32_t kbps = 16000;
  // More than one picture in flight where the backend pipelines this size: more pictures a second, each one's
  // output a picture or two later.
  bool pipelined = false;
};

// One encoded picture. The spans are valid only during the output call.
struct EncodedSample {
  // The session's parameter sets (VPS, SPS, PPS, in this order), without start codes.
  std::vector<std::span<const std::uint8_t>> parameterSets;
  // The picture's NAL units, without start codes.
  std::vector<std::span<const std::uint8_t>> nalUnits;
  bool isKeyframe = false;
  std::uint64_t ptsUs = 0;
};

class HevcCompressionSession {
 public:
  using Output = std::function<void(const EncodedSample&)>;
  virtual ~HevcCompressionSession() = default;
  // Encodes one picture of the session's size; output runs on the calling thread before this returns, once for
  // every sample that comes out (none for a dropped picture, or one held for the next call). An error when the
  // picture was not taken.
  virtual std::expected<void, std::string> encode(const PictureBuffer& picture, std::uint64_t ptsUs,
                                                  bool forceKeyframe, const Output& output) = 0;
  // Average rate k kbit/s with no half second above its share (k x 1000 / 8 x 0.5 bytes), from the next
  // picture on. Any thread.
  virtual void applyBitrate(std::uint32_t kbps) = 0;
  // Whether a picture was taken whose output has not come yet. The encoding thread.
  virtual bool holdsOutput() const { return false; }
};

// Makes sessions; one backend serves the process.
class HevcEncoderBackend {
 public:
  virtual ~HevcEncoderBackend() = default;
  virtual std::expected<std::unique_ptr<HevcCompressionSession>, std::string> createSession(
      const HevcSessionConfig& config) = 0;
  // Whether a pipelined session of this size encodes more pictures at once than a plain one.
  virtual bool pipelines(int /*width*/, int /*height*/) const { return false; }
  // Which encoder it drives ("hevc_vaapi", "libx265", "fake").
  virtual std::string name() const = 0;
};

}  // namespace zv::app::platform
