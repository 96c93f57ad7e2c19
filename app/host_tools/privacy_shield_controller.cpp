#include "app/host_tools/privacy_shield_controller.hpp"

namespace zv::app::host_tools {

PrivacyShieldController::PrivacyShieldController(std::shared_ptr<platform::ShieldWindows> windows)
    : windows_(std::move(windows)) {}

PrivacyShieldController::~PrivacyShieldController() { disable(); }

void PrivacyShieldController::enable(std::function<void()> onWindowsChanged) {
  onWindowsChangedHandler_ = std::move(onWindowsChanged);
  isShieldEnabled_ = true;
  // One observer however often the shield is turned on; it runs on the main thread, and goes with disable().
  if (windows_) {
    windows_->setOnMonitorsChanged([this] {
      if (isShieldEnabled_) rebuildShieldWindows(true);
    });
  }
  rebuildShieldWindows(true);
}

void PrivacyShieldController::disable() {
  isShieldEnabled_ = false;
  if (windows_) windows_->setOnMonitorsChanged({});
  onWindowsChangedHandler_ = {};
  closeShieldWindows();
}

std::vector<std::uint32_t> PrivacyShieldController::shieldWindowNumbers() const {
  return activeShieldWindowNumbers();
}

std::vector<std::uint32_t> PrivacyShieldController::activeShieldWindowNumbers() const {
  std::lock_guard guard(activeLock_);
  return active_;
}

void PrivacyShieldController::setActive(std::vector<std::uint32_t> numbers) {
  std::lock_guard guard(activeLock_);
  active_ = std::move(numbers);
}

void PrivacyShieldController::rebuildShieldWindows(bool notify) {
  // The platform opens the new windows before it closes the old: no monitor is bare in between.
  auto numbers = windows_ ? windows_->rebuild() : std::vector<std::uint32_t>{};
  std::erase(numbers, 0u);  // a cover that could not be made
  setActive(std::move(numbers));
  if (notify && onWindowsChangedHandler_) onWindowsChangedHandler_();
}

void PrivacyShieldController::closeShieldWindows() {
  if (windows_) windows_->closeAll();
  setActive({});
}

}  // namespace zv::app::host_tools
