#include "app/client_view/frame_slot.hpp"


namespace zv::app::client_view {

void FrameSlot::keepPicture(platform::PictureRef picture) {
  if (picture && picture->hasFrame()) {
    const auto& frame = picture->frame();
    if (frame.width() >= 1 && frame.height() >= 1) {
      videoAspect_.store(static_cast<float>(frame.width()) / static_cast<float>(frame.height()),
                         std::memory_order_relaxed);
    }
  }
  {
    std::lock_guard lock(mutex_);
    frame_.picture = std::move(picture);
    ++frame_.generation;
  }
  changed();
}

void FrameSlot::clearPicture() {
  {
    std::lock_guard lock(mutex_);
    frame_.picture.reset();
    ++frame_.generation;
  }
  changed();
}

FrameSlot::Frame FrameSlot::latest() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

void FrameSlot::setOnChange(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(hook);
}

void FrameSlot::changed() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = onChange_;
  }
  if (hook) hook();
}

}  // namespace zv::app::client_view
