#pragma once
// How long the host waits before it starts capture again after the stream stopped by itself: 180 ms the first
// time, twice as long after each stop that came before any good frame, never more than 3 s, so that a stream
// that fails at once does not restart in a tight loop. The first good frame starts the count again.
#include <algorithm>
#include <chrono>

namespace zv::app::host {

class StreamRecoveryBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirstDelay{180};
  static constexpr std::chrono::milliseconds kLongestDelay{3000};

  // The wait before the next restart; each call counts one more stop.
  std::chrono::milliseconds next() {
    auto delay = kFirstDelay;
    for (int i = 0; i < stops_ && delay < kLongestDelay; ++i) delay *= 2;
    stops_ = std::min(stops_ + 1, 16);
    return std::min(delay, kLongestDelay);
  }
  void reset() { stops_ = 0; }

 private:
  int stops_ = 0;
};

}  // namespace zv::app::host
