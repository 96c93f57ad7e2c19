#pragma once
// Where the decoder leaves the newest picture for whoever draws it: one picture and a generation that counts
// every picture put in, so a drawer sees whether anything new came and how many it never drew. The drawer
// wakes from the hook, which runs on the decoder's thread and must only post. Any thread.
// The picture's aspect is kept apart as an atomic, so that the canvas reads it while pictures arrive without the
// lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/platform/hevc_decoder/picture_sink.hpp"

namespace zv::app::client_view {

class FrameSlot final : public platform::PictureSink {
 public:
  struct Frame {
    platform::PictureRef picture;  // none after clearPicture()
    std::uint64_t generation = 0;
  };

  void clearPicture() override;

  Frame latest() const;
  // Width over height of the newest picture of non-zero size; 16:9 before the first. Read without the lock.
  float videoAspect() const { return videoAspect_.load(std::memory_order_relaxed); }
  // Called after each change of the slot, on the thread that made it.
  void setOnChange(std::function<void()> hook);

 private:
  void keepPicture(platform::PictureRef picture) override;
  void changed();

  mutable std::mutex mutex_;
  Frame frame_;
  std::function<void()> onChange_;
  std::atomic<float> videoAspect_{16.0f / 9.0f};
};

}  // namespace zv::app::client_view
