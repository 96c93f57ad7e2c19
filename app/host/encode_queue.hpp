#pragma once
// The pictures waiting for the host's encoder on the media queue, bounded: when the encoder falls behind, the
// oldest waiting picture is dropped (the peer wants the newest screen, not a backlog), so a picture waits at most
// kCapacity frame times. A picture that was never encoded needs no repair, except that a dropped picture that was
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
  // Two: a picture waits at most two frame times behind the one being encoded (33 ms at 60 fps), and one slow
  // encode (a keyframe takes about twice a frame's time) costs no picture.
  static constexpr std::size_t kCapacity = 2;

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
