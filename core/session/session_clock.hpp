#pragma once
// The media session's time base: wall-clock milliseconds and microseconds since the Unix epoch (0 before it),
// read from an injectable clock so that tests can run time-driven rules on a manual one.
#include <cstdint>

#include "core/runtime/clock.hpp"

namespace zv::rtc_session {

inline std::uint64_t now_micros(const runtime::Clock& clock = *runtime::system_clock()) {
  return static_cast<std::uint64_t>(clock.wall_micros());
}
// now_micros() / 1000, truncated.
inline std::uint64_t now_millis(const runtime::Clock& clock = *runtime::system_clock()) {
  return now_micros(clock) / 1000;
}

// a - b, or 0 when b is later (a clock that steps back reads as no elapsed time).
inline std::uint64_t saturating_elapsed(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace zv::rtc_session
