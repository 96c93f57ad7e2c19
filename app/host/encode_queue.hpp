#pragma once
// The pictures waiting for the host's encoder on the media queue, bounded: when the encoder falls behind, the
// oldest waiting picture is dropped (the peer wants the newest screen, not a backlog), so a picture waits at most
// kCapacity encodes. A picture that was never encoded needs no repair, except that a dropped picture that was
// to be a keyframe (a stream's first picture, a still) passes that on: its push reports it, and the caller asks
// the encoder for a keyframe. Any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::host {

struct PendingPicture {
  enum class Kind {
    live,        // a frame of the running stream
    firstFrame,  // the still right after a stream's start: a keyframe, and a live frame
    fallback,    // a still while the stream is silent: a keyframe, not a live frame
  };
  Kind kind = Kind::live;
  platform::PictureBuffer picture;
  std::uint64_t ptsUs = 0;
  bool isKeyframe() const { return kind != Kind::live; }
};

class EncodeQueue {
 public:
  // One: the newest picture waits, nothing older. Measured with bench/host_picture_bench at 1920x1080, full
  // motion, 60 fps, on the 8-core bench machine at load averages of 14-23 where the encoder fell behind (two runs
  // each): capture to access unit p50 50-58 ms and 21-25 frames a second with one, 68-72 ms and 24 frames a
  // second with two; the second place only made the pictures older.
  static constexpr std::size_t kCapacity = 1;

  struct Pushed {
    bool startDrain = false;       // no drain runs or is scheduled: the caller schedules one
    bool droppedKeyframe = false;  // the dropped picture was to be a keyframe
  };
  Pushed push(PendingPicture picture);
  // The oldest waiting picture; none when empty, which ends the drain (the next push starts another).
  std::optional<PendingPicture> pop();
  std::size_t size() const;
  std::size_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PendingPicture> waiting_;
  bool draining_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace zv::app::host
