#pragma once
// What following the local user keeps between changes: the newest delayed reconcile (only it runs), the local
// follow running on the window queue (a newer one replaces it), the last follow the window manager refused (not
// tried again for a while) and whether the window manager is switching applications itself (its activations
// are not the user's). What a change leads to is the controller's (host_focus.cpp).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "app/host_tools/window_manager.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::host {

class HostFocusFollow {
 public:
  // windowQueue runs the delayed reconciles; uptime: seconds of the monotonic clock.
  HostFocusFollow(support::SerialQueue& windowQueue, host_tools::WindowManager& windows,
                  std::function<double()> uptime);
  HostFocusFollow(const HostFocusFollow&) = delete;
  HostFocusFollow& operator=(const HostFocusFollow&) = delete;

  // Runs reconcile on the window queue after delaySeconds (at least kMinReconcileDelay), unless a newer one was
  // scheduled or cancelReconcile() came meanwhile (any thread).
  void scheduleReconcile(double delaySeconds, std::function<void()> reconcile);
  // A new local follow: the running one is told to stop; the token is the new one's (any thread).
  std::stop_token beginFollow();
  // Stops the running follow (any thread).
  void stopFollow();
  // The delayed reconcile waiting does not run (the session's end).
  void cancelReconcile();

  void noteFailedFollow(std::int32_t pid, std::uint32_t windowId);
  void clearFailedFollow();
  // Whether the window manager refused this follow a moment ago.
  bool recentlyFailed(std::int32_t pid, std::uint32_t windowId);

  // While the window manager switches applications itself (and a moment after), activations are not followed:
  // the delay after which to look again (at least rest once the switch is done), or none.
  std::optional<double> programmaticSwitchDelay(double rest);

  static constexpr double kProgrammaticSwitchSettle = 0.95;
  static constexpr double kPendingSwitchDelay = 0.45 + 0.14;
  static constexpr double kAfterSwitchExtra = 0.14;
  static constexpr double kMinReconcileDelay = 0.08;
  static constexpr double kFailedFollowQuiet = 3.0;

 private:
  struct FailedFollow {
    std::int32_t pid;
    std::uint32_t windowId;
    double uptime;
  };
  support::SerialQueue& windowQueue_;
  host_tools::WindowManager& windows_;
  std::function<double()> uptime_;
  std::mutex mutex_;
  std::uint64_t reconcileGeneration_ = 0;
  std::optional<std::stop_source> follow_;
  std::optional<FailedFollow> lastFailed_;
};

}  // namespace zv::app::host
