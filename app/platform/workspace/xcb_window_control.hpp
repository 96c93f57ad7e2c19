#pragma once
// Windows through EWMH on an X connection of their own: the window manager's client list for the windows
// (their client areas, titles, classes and processes as the capture sees them, with the window type, state,
// transient-for and opacity), _NET_ACTIVE_WINDOW, _NET_MOVERESIZE_WINDOW with static gravity (the client
// area's own position) and _NET_WM_STATE for full-screen and maximised windows.
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "app/platform/workspace/window_control.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class XcbWindowControl : public WindowControl {
 public:
  static std::expected<std::unique_ptr<XcbWindowControl>, std::string> open(const std::string& display);
  ~XcbWindowControl() override;

  std::optional<std::vector<DesktopWindow>> windows(bool onScreenOnly) override;
  std::optional<WindowFrame> frame(std::uint32_t windowId) override;
  std::uint32_t activeWindow() override;
  bool move(std::uint32_t windowId, double x, double y) override;
  bool resize(std::uint32_t windowId, double width, double height) override;
  std::optional<WindowStates> states(std::uint32_t windowId) override;
  bool setStates(std::uint32_t windowId, WindowStates states) override;
  bool activate(std::uint32_t windowId) override;
  bool processExists(std::int32_t pid) override;

 private:
  explicit XcbWindowControl(xcb_connection_t* c);
  struct Atoms;
  bool sendToRoot(std::uint32_t windowId, std::uint32_t type, const std::uint32_t (&data)[5]);
  // Called with lock_ held.
  std::optional<WindowFrame> frameOf(std::uint32_t windowId);
  // Waits until the window's frame holds what reached() asks for, or it stops short of it; the lock is taken for
  // each read only, so that other calls go on meanwhile.
  template <class Reached>
  void awaitFrame(std::uint32_t windowId, Reached reached);

  std::mutex lock_;
  xcb_connection_t* c_;
  std::uint32_t root_ = 0;
  std::unique_ptr<Atoms> atoms_;
};

}  // namespace zv::app::platform
