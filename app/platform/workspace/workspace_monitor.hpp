#pragma once
// Changes on the local desktop that the host follows: another application's window became active, the user
// switched desktops, the monitor layout changed. The handlers run on the monitor's own thread.
#include <cstdint>
#include <functional>

namespace zv::app::platform {

struct WorkspaceHandlers {
  std::function<void(std::int32_t pid)> onActiveApplicationChanged;  // pid 0: the window does not say
  std::function<void()> onDesktopChanged;
  std::function<void()> onScreenChanged;
};

class WorkspaceMonitor {
 public:
  // Stops the monitor; no handler runs after this returns.
  virtual ~WorkspaceMonitor() = default;
  virtual void start(WorkspaceHandlers handlers) = 0;
  // The process of the active window now; 0 when none or when it does not say.
  virtual std::int32_t frontmostPid() = 0;
};

}  // namespace zv::app::platform
