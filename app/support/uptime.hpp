#pragma once
// The system uptime (the monotonic clock) that host and client times are kept in: seconds for bookkeeping,
// microseconds for media presentation times.
#include <chrono>
#include <cstdint>

namespace zv::app::support {

inline double systemUptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::uint64_t uptimeMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace zv::app::support
