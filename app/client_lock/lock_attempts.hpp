#pragma once
// How long the lock makes the user wait after wrong passwords: after the n-th wrong one in a row, 1 s doubled
// n - 1 times, at most 30 s; nothing before the first. A right password (or the system's check) starts the count
// again.
#include <chrono>

namespace zv::app::client_lock {

inline constexpr std::chrono::seconds kLongestFailureDelay{30};

std::chrono::seconds failedAttemptDelay(int consecutiveFailures);

}  // namespace zv::app::client_lock
