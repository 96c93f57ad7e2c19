#pragma once
// What tests of the captures check frames with: the frames and the stop a stream reported, and the
// luma a colour has in the encoder's pictures.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform::testing {

// BT.601 video-range luma of 0xRRGGBB.
int lumaOf(std::uint32_t rgb);
int centreLuma(const I420Picture& picture);

class FrameLog {
 public:
  StreamHandlers handlers();
  std::vector<CapturedFrame> all() const;
  std::optional<std::string> stopped() const;
  // The first complete frame after index from, waiting for it (up to limitMs).
  std::optional<CapturedFrame> completeAfter(std::size_t from, int limitMs = 20000) const;
  // "C60 I I ...": each frame's status, a complete one with its centre's luma (for a failure's message).
  std::string describe() const;

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedFrame> frames_;
  std::optional<std::string> stopped_;
};

}  // namespace zv::app::platform::testing
