#pragma once
// The conversion of captured pixels (32-bit BGRX rows, as the X server gives them) to an I420 picture of another
// or the same size, on libswscale's slice threads, straight from the capture's buffer into the picture. It can
// convert only the rows that changed. Used by one thread at a time.
#include <cstdint>
#include <vector>

#include "app/platform/screen_capture/damage_bands.hpp"
#include "app/platform/video/i420_picture.hpp"

struct SwsContext;

namespace zv::app::platform {

class I420Converter {
 public:
  // Threads the conversion of one picture is spread over. Measured at 1920x1080 (BGRX to I420, one picture, on
  // the 8-core bench machine): 1 thread 9.8 ms, 2 5.1 ms, 4 2.8 ms, 8 2.2 ms; beyond 4 the gain is small and the
  // threads compete with the encoder's, so the count is the smaller of 4 and the cores.
  static int defaultThreads();

  explicit I420Converter(int threads = defaultThreads());
  ~I420Converter();
  I420Converter(const I420Converter&) = delete;
  I420Converter& operator=(const I420Converter&) = delete;

  // Converts the source rows of the bands (all of it when bands is empty) of a source of sourceWidth x
  // sourceHeight pixels with rows of stride bytes into the rows of picture they land on; the picture's other
  // rows stay as they are. False when libswscale refused.
  bool convert(const std::uint8_t* source, int sourceWidth, int sourceHeight, int stride, I420Picture& picture,
               const std::vector<RowBand>& bands);

 private:
  bool ensureContext(int sourceWidth, int sourceHeight, int width, int height);

  int threads_;
  SwsContext* context_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
};

}  // namespace zv::app::platform
