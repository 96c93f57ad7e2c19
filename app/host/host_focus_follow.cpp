#include "app/host/host_focus_follow.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zv::app::host {

HostFocusFollow::HostFocusFollow(support::SerialQueue& windowQueue, host_tools::WindowManager& windows,
                                 std::function<double()> uptime)
    : windowQueue_(windowQueue), windows_(windows), uptime_(std::move(uptime)) {}

void HostFocusFollow::scheduleReconcile(double delaySeconds, std::function<void()> reconcile) {
  const auto delay =
      std::chrono::milliseconds(static_cast<long long>(std::max(delaySeconds, kMinReconcileDelay) * 1000));
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = ++reconcileGeneration_;
  }
  windowQueue_.postAfter(delay, [this, generation, reconcile = std::move(reconcile)] {
    {
      std::lock_guard lock(mutex_);
      if (generation != reconcileGeneration_) return;
    }
    reconcile();
  });
}

std::stop_token HostFocusFollow::beginFollow() {
  std::lock_guard lock(mutex_);
  if (follow_) follow_->request_stop();
  follow_.emplace();
  return follow_->get_token();
}

void HostFocusFollow::stopFollow() {
  std::lock_guard lock(mutex_);
  if (follow_) follow_->request_stop();
  follow_.reset();
}

void HostFocusFollow::cancelReconcile() {
  std::lock_guard lock(mutex_);
  ++reconcileGeneration_;
}

void HostFocusFollow::noteFailedFollow(std::int32_t pid, std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  lastFailed_ = FailedFollow{pid, windowId, uptime_()};
}

void HostFocusFollow::clearFailedFollow() {
  std::lock_guard lock(mutex_);
  lastFailed_.reset();
}

bool HostFocusFollow::recentlyFailed(std::int32_t pid, std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  return lastFailed_ && lastFailed_->pid == pid && lastFailed_->windowId == windowId &&
         uptime_() - lastFailed_->uptime < kFailedFollowQuiet;
}

std::optional<double> HostFocusFollow::programmaticSwitchDelay(double rest) {
  const auto [pending, last] = windows_.withState(
      [](auto& s) { return std::pair{s.pendingProgrammaticPID.has_value(), s.lastProgrammaticSwitchUptime}; });
  if (pending) return kPendingSwitchDelay;
  const double since = uptime_() - last;
  if (since < kProgrammaticSwitchSettle) return std::max(kProgrammaticSwitchSettle - since + kAfterSwitchExtra, rest);
  return std::nullopt;
}

}  // namespace zv::app::host
