#include "core/session/path_feedback.hpp"

#include <algorithm>
#include <limits>

namespace zv::rtc_session {

std::optional<PathSample> PathFeedback::read(const rtc::TransportFeedback& batch) {
  PathSample sample;
  std::int64_t delay_sum = 0;
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  std::int64_t newest_sent = std::numeric_limits<std::int64_t>::min();
  std::optional<std::int64_t> latest_arrival;
  std::uint64_t bytes = 0;
  std::uint32_t received = 0;
  for (const auto& packet : batch) {
    ++counted_;
    if (!packet.arrival_us) {
      ++lost_;
      continue;
    }
    const std::int64_t delay = *packet.arrival_us - packet.send_us;
    delay_sum += delay;
    least = std::min(least, delay);
    newest_sent = std::max(newest_sent, packet.send_us);
    latest_arrival = std::max(latest_arrival.value_or(*packet.arrival_us), *packet.arrival_us);
    bytes += packet.size;
    ++received;
  }
  if (counted_ >= kLossPackets) {
    sample.heavy_loss = std::uint64_t{lost_} * 10 > counted_;
    counted_ = lost_ = 0;
  }
  if (received == 0) return std::nullopt;

  while (!floors_.empty() && (floors_.size() >= kMaxFloors || newest_sent - floors_.front().sent_us > kFloorWindowUs)) {
    floors_.pop_front();
  }
  floors_.push_back({newest_sent, least});
  const auto floor = std::min_element(floors_.begin(), floors_.end(),
                                      [](const Floor& a, const Floor& b) { return a.delay_us < b.delay_us; });
  sample.queue_delay_us = std::max<std::int64_t>(delay_sum / received - floor->delay_us, 0);

  if (last_arrival_us_ && *latest_arrival > *last_arrival_us_) {
    // bytes * 8 / ms, as kbit/s.
    const std::uint64_t kbps = bytes * 8000 / std::uint64_t(*latest_arrival - *last_arrival_us_);
    sample.recv_kbps = std::uint32_t(std::min<std::uint64_t>(kbps, std::numeric_limits<std::uint32_t>::max()));
  }
  if (!last_arrival_us_ || *latest_arrival > *last_arrival_us_) last_arrival_us_ = latest_arrival;
  return sample;
}

}  // namespace zv::rtc_session
