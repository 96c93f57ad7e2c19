#pragma once
// What the receiver's transport-wide feedback says of the path, in the terms the congestion controller already
// weighs: the queueing delay (how far the one-way delay of what was just sent stands above the least of the recent
// ones), whether loss is heavy, and the rate that arrived. One-way delays mix the two ends' clocks, so only their
// rise over the recent floor counts; the floor is taken over a window so that the clocks' drift cannot build up.
// Not locked: the send path keeps it behind the controller's mutex.
#include <cstdint>
#include <deque>
#include <optional>

#include "core/rtc/transport_cc.hpp"

namespace zv::rtc_session {

struct PathSample {
  std::int64_t queue_delay_us = 0;
  // More than a tenth of the packets counted since the last verdict were lost (a verdict needs kLossPackets).
  bool heavy_loss = false;
  std::optional<std::uint32_t> recv_kbps;  // none until two batches have arrived
  friend bool operator==(const PathSample&, const PathSample&) = default;
};

class PathFeedback {
 public:
  // The delay floor is the least one-way delay of the packets sent within this window.
  static constexpr std::int64_t kFloorWindowUs = 10'000'000;
  // Batch floors kept at most; beyond, the oldest go (a window's worth at the usual 100 ms feedback).
  static constexpr std::size_t kMaxFloors = 256;
  // Packets a loss verdict is taken over, so that a batch of a few packets cannot read as heavy loss.
  static constexpr std::uint32_t kLossPackets = 50;

  // One batch of feedback on the video sender's packets; none when no packet in it arrived.
  std::optional<PathSample> read(const rtc::TransportFeedback& batch);

 private:
  struct Floor {
    std::int64_t sent_us;
    std::int64_t delay_us;
  };
  std::deque<Floor> floors_;
  std::optional<std::int64_t> last_arrival_us_;
  std::uint32_t counted_ = 0;
  std::uint32_t lost_ = 0;
};

}  // namespace zv::rtc_session
