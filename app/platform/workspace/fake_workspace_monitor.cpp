#include "app/platform/workspace/fake_workspace_monitor.hpp"

namespace zv::app::platform {

void FakeWorkspaceMonitor::start(WorkspaceHandlers handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = std::move(handlers);
}

WorkspaceHandlers FakeWorkspaceMonitor::handlers() {
  std::lock_guard lock(mutex_);
  return handlers_;
}

void FakeWorkspaceMonitor::activate(std::int32_t pid) {
  frontmost_ = pid;
  if (auto h = handlers(); h.onActiveApplicationChanged) h.onActiveApplicationChanged(pid);
}

void FakeWorkspaceMonitor::switchDesktop() {
  if (auto h = handlers(); h.onDesktopChanged) h.onDesktopChanged();
}

void FakeWorkspaceMonitor::changeScreens() {
  if (auto h = handlers(); h.onScreenChanged) h.onScreenChanged();
}

}  // namespace zv::app::platform
