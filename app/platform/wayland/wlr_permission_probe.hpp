#pragma once
// What a wlroots compositor grants: it asks nobody, so the screen and input are open to every client of the
// session exactly when the compositor offers the screen copy and the virtual devices. Asked over a connection
// of its own each time (the probes are rare).
#include <string>

#include "app/platform/permissions/permission_probe.hpp"

namespace zv::app::platform {

class WlrPermissionProbe final : public PermissionProbe {
 public:
  // display: the compositor's socket; empty for $WAYLAND_DISPLAY.
  explicit WlrPermissionProbe(std::string display) : display_(std::move(display)) {}

  bool screenCaptureGranted() override;
  bool inputControlGranted() override;
  bool displayReachable() override;
  void forgetGrants() override {}

 private:
  std::string display_;
};

}  // namespace zv::app::platform
