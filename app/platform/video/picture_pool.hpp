#pragma once
// Pictures used again instead of made anew for every frame (a new 1080p picture is 3 MB to allocate and fill):
// a picture goes back to the pool by itself when its last holder outside the pool lets go of it.
// Used by one thread at a time.
#include <memory>
#include <vector>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::platform {

class PicturePool {
 public:
  // Enough for the picture being filled, one waiting for the encoder, the one being encoded and the encoder's
  // last; beyond that a picture is made for the one frame and not kept.
  static constexpr std::size_t kKept = 6;

  // A picture of the size that nobody else holds; its pixels are what it held last (black when new). None for a
  // size that is not positive and even.
  std::shared_ptr<I420Picture> acquire(int width, int height);

 private:
  std::vector<std::shared_ptr<I420Picture>> pictures_;
};

}  // namespace zv::app::platform
