#pragma once
// The host session's queue of encoded frames waiting for the video sender, and its reaction to a queue that
// overflows: a lower target bit rate and a keyframe request, raised on the pushing thread before the push
// returns (slot 15, then slot 14), and never while a lock is held.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/node/event_callback.hpp"
#include "core/runtime/clock.hpp"

namespace zv::node {

struct QueuedVideoFrame {
  std::uint32_t frame_id = 0;
  VideoFrame frame;
};

class HostVideoQueue {
 public:
  // Frames that may wait before further non-key frames are dropped.
  static constexpr std::size_t kMaxQueuedDirect = 16;
  static constexpr std::size_t kMaxQueuedRelayed = 8;
  // The overflow reaction runs at most this often.
  static constexpr auto kReactionGap = std::chrono::milliseconds(1500);

  // What the session says about taking frames now.
  struct Gate {
    bool media_ready = false;
    bool closed = false;
    bool backgrounded = false;
    bool relayed = false;
  };

  enum class Taken { queued, empty, not_taking, dropped_full };

  HostVideoQueue(std::shared_ptr<CoreEventCallback> events, std::shared_ptr<runtime::Clock> clock);

  // The route's current target and its floor, in kbps (from the route and the congestion controller).
  void set_bitrate(std::uint32_t target_kbps, std::uint32_t floor_kbps);
  std::uint32_t target_kbps() const;

  // Numbers the frame, then keeps it or drops it. A keyframe first empties the queue; other frames are dropped
  // while the queue is full, which may lower the target to 75 % (not below the floor; slot 15 with the new rate)
  // and asks for a keyframe (slot 14), at most once every 1500 ms.
  Taken push(VideoFrame frame, const Gate& gate);
  // The oldest frame, for the video sender.
  std::optional<QueuedVideoFrame> pop();
  // Drops every waiting frame (the viewer went to the background).
  void clear();
  std::size_t size() const;

 private:
  void react_to_overflow(bool relayed);

  std::shared_ptr<CoreEventCallback> events_;
  std::shared_ptr<runtime::Clock> clock_;

  mutable std::mutex queue_mutex_;
  std::deque<QueuedVideoFrame> queue_;
  std::uint32_t next_frame_id_ = 0;

  mutable std::mutex bitrate_mutex_;
  std::uint32_t target_kbps_ = 0;
  std::uint32_t floor_kbps_ = 0;
  std::optional<runtime::Clock::TimePoint> last_reaction_;
};

}  // namespace zv::node
