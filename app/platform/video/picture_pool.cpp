#include "app/platform/video/picture_pool.hpp"

#include <algorithm>

namespace zv::app::platform {

std::shared_ptr<I420Picture> PicturePool::acquire(int width, int height) {
  // Pictures of another size are of no further use.
  std::erase_if(pictures_, [&](const auto& p) { return p->width() != width || p->height() != height; });
  // Only the pool holds it: nobody can take a new hold of it but us, so it is free for good.
  const auto free = std::find_if(pictures_.begin(), pictures_.end(), [](const auto& p) { return p.use_count() == 1; });
  if (free != pictures_.end()) return *free;
  auto picture = I420Picture::create(width, height);
  if (picture && pictures_.size() < kKept) pictures_.push_back(picture);
  return picture;
}

}  // namespace zv::app::platform
