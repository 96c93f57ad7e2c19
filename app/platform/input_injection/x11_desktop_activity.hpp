#pragma once
// The desktop's activity on X: ForceScreenSaver(Reset) declares a user (the server's power saving stays as the
// user set it, it only restarts its timers), and a pointer grab of our own that the server answers
// AlreadyGrabbed tells that another client holds the pointer. A grab that succeeds is given back at once. One
// connection of its own, serialised.
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "app/platform/input_injection/desktop_activity.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class X11DesktopActivity final : public DesktopActivity {
 public:
  static std::expected<std::unique_ptr<X11DesktopActivity>, std::string> open(const std::string& display);
  ~X11DesktopActivity() override;

  void declareUserActivity() override;
  bool pointerHeldElsewhere() override;

 private:
  explicit X11DesktopActivity(xcb_connection_t* c) : connection_(c) {}
  std::mutex lock_;
  xcb_connection_t* connection_;
};

}  // namespace zv::app::platform
