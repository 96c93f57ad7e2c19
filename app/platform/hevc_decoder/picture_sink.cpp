#include "app/platform/hevc_decoder/picture_sink.hpp"

#include <utility>

namespace zv::app::platform {

void PictureSink::submitFrame(PictureRef picture) {
  keepPicture(std::move(picture));
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = std::exchange(onNextPicture_, {});
  }
  if (hook) hook();
}

void PictureSink::callOnNextPicture(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  onNextPicture_ = std::move(hook);
}

}  // namespace zv::app::platform
