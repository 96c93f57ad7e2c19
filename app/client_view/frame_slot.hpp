#pragma once
// Where the decoder leaves the newest picture for whoever draws it: one picture and a generation that counts
// every picture put in, so a drawer sees whether anything new came and how many it never drew. The drawer
// wakes from the hook, which runs on the decoder's thread and must only post. Any thread.
//
// Zoom, pan and single-app fitting belong to the session screen, which the engine bridge does not reach: the slot
// takes those two calls of the bridge and does nothing with them.
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/bridge/client_media.hpp"

namespace zv::app::client_view {

class FrameSlot final : public bridge::VideoRenderer {
 public:
  struct Frame {
    bridge::PictureRef picture;  // none after clearPicture()
    std::uint64_t generation = 0;
  };

  void submitFrame(bridge::PictureRef picture) override;
  void clearPicture() override;
  void setSingleAppMode(bool) override {}
  void resetZoomAndPan() override {}

  Frame latest() const;
  // Called after each change of the slot, on the thread that made it.
  void setOnChange(std::function<void()> hook);

 private:
  void changed();

  mutable std::mutex mutex_;
  Frame frame_;
  std::function<void()> onChange_;
};

}  // namespace zv::app::client_view
