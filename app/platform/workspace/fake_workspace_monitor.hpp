#pragma once
// The workspace for tests: the test raises the changes (on its own thread) and sets the frontmost process.
#include <atomic>
#include <mutex>
#include <vector>

#include "app/platform/workspace/workspace_monitor.hpp"

namespace zv::app::platform {

class FakeWorkspaceMonitor : public WorkspaceMonitor {
 public:
  void start(WorkspaceHandlers handlers) override;
  std::int32_t frontmostPid() override { return frontmost_; }

  // The window of pid became active (the handler runs).
  void activate(std::int32_t pid);
  // The frontmost process changes without a notice.
  void setFrontmost(std::int32_t pid) { frontmost_ = pid; }
  void switchDesktop();
  void changeScreens();

 private:
  WorkspaceHandlers handlers();
  std::mutex mutex_;
  WorkspaceHandlers handlers_;
  std::atomic<std::int32_t> frontmost_{0};
};

}  // namespace zv::app::platform
