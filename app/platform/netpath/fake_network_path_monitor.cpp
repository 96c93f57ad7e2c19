#include "app/platform/netpath/fake_network_path_monitor.hpp"

#include <thread>

namespace zv::app::platform {

void FakeNetworkPathMonitor::start(std::function<void(const NetworkPath&)> onUpdate) {
  std::lock_guard lock(mutex_);
  onUpdate_ = std::move(onUpdate);
}

void FakeNetworkPathMonitor::stop() {
  std::lock_guard lock(mutex_);
  onUpdate_ = nullptr;
}

void FakeNetworkPathMonitor::report(const NetworkPath& path) {
  std::thread([&] {
    std::lock_guard lock(mutex_);
    if (onUpdate_) onUpdate_(path);
  }).join();
}

bool FakeNetworkPathMonitor::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(onUpdate_);
}

}  // namespace zv::app::platform
