#pragma once
// The workspace of an X desktop, watched on a connection and thread of its own: property changes of the root
// window (_NET_ACTIVE_WINDOW, _NET_CURRENT_DESKTOP, set by the window manager) and RandR screen changes.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/platform/workspace/workspace_monitor.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class XcbWorkspaceMonitor : public WorkspaceMonitor {
 public:
  static std::expected<std::unique_ptr<XcbWorkspaceMonitor>, std::string> open(const std::string& display);
  ~XcbWorkspaceMonitor() override;

  void start(WorkspaceHandlers handlers) override;
  std::int32_t frontmostPid() override;

 private:
  explicit XcbWorkspaceMonitor(xcb_connection_t* events, xcb_connection_t* queries);
  void run();
  std::int32_t activePid(xcb_connection_t* c);

  xcb_connection_t* events_;   // the thread's
  xcb_connection_t* queries_;  // frontmostPid's, under queryLock_
  std::mutex queryLock_;
  std::uint32_t root_ = 0;
  std::uint32_t activeAtom_ = 0;
  std::uint32_t desktopAtom_ = 0;
  std::uint32_t pidAtom_ = 0;
  std::uint8_t randrEvent_ = 0;
  WorkspaceHandlers handlers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zv::app::platform
