#pragma once
// A path monitor for tests: the test hands it paths and it reports them on a thread of its own, as the real one
// does.
#include <mutex>

#include "app/platform/netpath/network_path_monitor.hpp"

namespace zv::app::platform {

class FakeNetworkPathMonitor : public NetworkPathMonitor {
 public:
  void start(std::function<void(const NetworkPath&)> onUpdate) override;
  void stop() override;
  // Reports path from another thread and returns when it was handed over (nothing happens before start()).
  void report(const NetworkPath& path);
  bool started() const;

 private:
  mutable std::mutex mutex_;
  std::function<void(const NetworkPath&)> onUpdate_;
};

}  // namespace zv::app::platform
