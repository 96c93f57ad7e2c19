#pragma once
// The privacy shield: while a viewer controls the host, every monitor is covered (platform::ShieldWindows), and
// the covers' window numbers are what the capture, the window list and the snapshot leave out. On: the windows
// go up, follow every change of the monitors (all rebuilt), and the owner's handler hears of each new set. Off:
// the windows go down and the handler is dropped. Main thread, except activeShieldWindowNumbers().
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/platform/privacy_shield/shield_windows.hpp"

namespace zv::app::host_tools {

class PrivacyShieldController {
 public:
  explicit PrivacyShieldController(std::shared_ptr<platform::ShieldWindows> windows);
  ~PrivacyShieldController();
  PrivacyShieldController(const PrivacyShieldController&) = delete;
  PrivacyShieldController& operator=(const PrivacyShieldController&) = delete;

  // Replaces any earlier handler; called once the windows are up, and after every rebuild.
  void enable(std::function<void()> onWindowsChanged);
  void disable();
  bool isShieldEnabled() const { return isShieldEnabled_; }
  std::vector<std::uint32_t> shieldWindowNumbers() const;
  // The same numbers for any thread (a capture being set up, the snapshot).
  std::vector<std::uint32_t> activeShieldWindowNumbers() const;

 private:
  void rebuildShieldWindows(bool notify);
  void closeShieldWindows();
  void setActive(std::vector<std::uint32_t> numbers);

  std::shared_ptr<platform::ShieldWindows> windows_;
  bool isShieldEnabled_ = false;
  std::function<void()> onWindowsChangedHandler_;
  mutable std::mutex activeLock_;
  std::vector<std::uint32_t> active_;  // the covers' window numbers
};

}  // namespace zv::app::host_tools
