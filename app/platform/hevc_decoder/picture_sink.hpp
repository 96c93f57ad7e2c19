#pragma once
// Where decoded pictures go for whoever draws them (the client view's frame slot): the decoder's hook hands them
// in, the engine bridge clears them when a session ends and, while the session screen waits for a picture, asks
// to hear of the next one, so that no picture is posted to the main thread only to be counted. Any thread.
#include <functional>
#include <mutex>

#include "app/platform/hevc_decoder/decoded_picture.hpp"

namespace zv::app::platform {

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Keeps the newest picture for drawing, then runs the hook of callOnNextPicture, if one is set.
  void submitFrame(PictureRef picture);
  // Forgets the picture it holds.
  virtual void clearPicture() = 0;
  // Runs hook once, on the thread that hands in the next picture, after the picture is kept; replaces a hook not
  // yet run (none: forgets it). The hook must only post.
  void callOnNextPicture(std::function<void()> hook);

 protected:
  virtual void keepPicture(PictureRef picture) = 0;

 private:
  std::mutex mutex_;
  std::function<void()> onNextPicture_;
};

}  // namespace zv::app::platform
