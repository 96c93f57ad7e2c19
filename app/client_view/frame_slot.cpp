#include "app/client_view/frame_slot.hpp"

namespace zv::app::client_view {

void FrameSlot::submitFrame(bridge::PictureRef picture) {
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
