#include "app/client_lock/lock_attempts.hpp"

#include <algorithm>

namespace zv::app::client_lock {

std::chrono::seconds failedAttemptDelay(int consecutiveFailures) {
  if (consecutiveFailures <= 0) return std::chrono::seconds(0);
  // 2^5 already passes the cap.
  const int doublings = std::min(consecutiveFailures - 1, 5);
  return std::min(std::chrono::seconds(1 << doublings), kLongestFailureDelay);
}

}  // namespace zv::app::client_lock
