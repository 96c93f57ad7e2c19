#include "core/node/host_video_queue.hpp"

#include <algorithm>
#include <utility>

namespace zv::node {

HostVideoQueue::HostVideoQueue(std::shared_ptr<CoreEventCallback> events, std::shared_ptr<runtime::Clock> clock)
    : events_(std::move(events)), clock_(std::move(clock)) {}

void HostVideoQueue::set_bitrate(std::uint32_t target_kbps, std::uint32_t floor_kbps) {
  std::lock_guard lock(bitrate_mutex_);
  target_kbps_ = target_kbps;
  floor_kbps_ = floor_kbps;
}

std::uint32_t HostVideoQueue::target_kbps() const {
  std::lock_guard lock(bitrate_mutex_);
  return target_kbps_;
}

HostVideoQueue::Taken HostVideoQueue::push(VideoFrame frame, const Gate& gate) {
  {
    std::lock_guard lock(queue_mutex_);
    const std::uint32_t frame_id = next_frame_id_++;
    if (frame.data.empty()) return Taken::empty;
    if (!gate.media_ready || gate.closed || gate.backgrounded) return Taken::not_taking;
    if (frame.keyframe) queue_.clear();
    if (queue_.size() < (gate.relayed ? kMaxQueuedRelayed : kMaxQueuedDirect)) {
      queue_.push_back({frame_id, std::move(frame)});
      return Taken::queued;
    }
  }
  react_to_overflow(gate.relayed);
  return Taken::dropped_full;
}

void HostVideoQueue::react_to_overflow(bool relayed) {
  std::optional<std::uint32_t> lowered;
  {
    std::lock_guard lock(bitrate_mutex_);
    const auto now = clock_->monotonic();
    if (last_reaction_ && now - *last_reaction_ < kReactionGap) return;
    last_reaction_ = now;
    const std::uint32_t reduced =
        std::max(static_cast<std::uint32_t>(static_cast<std::uint64_t>(target_kbps_) * 3 / 4), floor_kbps_);
    if (reduced < target_kbps_) {
      target_kbps_ = reduced;
      lowered = reduced;
    }
  }
  // Raised after the lock is released: the application may call back into the session from these slots.
  if (lowered) events_->on_host_bitrate_changed(*lowered, relayed);
  events_->on_host_reliable_input({messages::ReliableInputPacket::RequestKeyframe{}});
}

std::optional<QueuedVideoFrame> HostVideoQueue::pop() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return std::nullopt;
  QueuedVideoFrame frame = std::move(queue_.front());
  queue_.pop_front();
  return frame;
}

void HostVideoQueue::clear() {
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

std::size_t HostVideoQueue::size() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

}  // namespace zv::node
