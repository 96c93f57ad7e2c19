#pragma once
// The conversion of captured pixels (32-bit BGRX rows, as the X server gives them) to an I420 picture, straight
// from the capture's buffer into the picture, spread over the cores, and only for the rows that changed when
// asked. At the capture's own size (the usual case) a loop of ours converts slices of rows on our threads; a
// picture of another size goes through libswscale with its slice threads.
// Used by one thread at a time.
#include <cstdint>
#include <vector>

#include "app/platform/screen_capture/damage_bands.hpp"
#include "app/platform/screen_capture/slice_workers.hpp"
#include "app/platform/video/i420_picture.hpp"

struct SwsContext;

namespace zv::app::platform {

class I420Converter {
 public:
  // Threads the conversion of one picture is spread over: the smaller of 4 and the cores. Measured on the 8-core
  // bench machine at a load average of 32 (p50 / fastest of 30, one 1920x1080 picture): our loop 15.1 / 2.9 ms
  // on 1 thread, 4.1 / 1.7 ms on 4, 2.0 / 1.1 ms on 8; libswscale 55 / 35 ms on 1 thread, 28 / 15 ms on 4.
  // Past 4 the gain is small, and the encoder's wavefront threads want the rest of the machine at that moment.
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
  bool scale(const std::uint8_t* source, int sourceWidth, int sourceHeight, int stride, I420Picture& picture,
             const std::vector<RowBand>& bands);

  int threads_;
  SliceWorkers workers_;
  SwsContext* context_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
};

}  // namespace zv::app::platform
