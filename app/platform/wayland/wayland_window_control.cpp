#include "app/platform/wayland/wayland_window_control.hpp"

#include <signal.h>

#include <cerrno>

namespace zv::app::platform {

bool WaylandWindowControl::processExists(std::int32_t pid) {
  // A process of another user answers EPERM: it exists all the same.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace zv::app::platform
