#pragma once
// The probes over one X connection to the display, made on first use and made again after the server went away.
#include <mutex>
#include <string>

#include "app/platform/permissions/permission_probe.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class X11PermissionProbe final : public PermissionProbe {
 public:
  // display: ":N", or empty for $DISPLAY.
  explicit X11PermissionProbe(std::string display = {});
  ~X11PermissionProbe() override;
  X11PermissionProbe(const X11PermissionProbe&) = delete;
  X11PermissionProbe& operator=(const X11PermissionProbe&) = delete;

  bool screenCaptureGranted() override;
  bool inputControlGranted() override;
  bool displayReachable() override;
  void forgetGrants() override;

 private:
  // The live connection, or none when the display cannot be reached. Called with mutex_ held.
  xcb_connection_t* connection();

  std::string display_;
  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace zv::app::platform
