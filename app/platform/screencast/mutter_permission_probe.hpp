#pragma once
// What GNOME's compositor grants through its own interfaces: it asks nobody, so the screen and input are open
// exactly when its screen-cast and remote-desktop interfaces are on the session bus.
#include "app/platform/permissions/permission_probe.hpp"
#include "app/platform/screencast/mutter_session.hpp"

namespace zv::app::platform {

class MutterPermissionProbe final : public PermissionProbe {
 public:
  bool screenCaptureGranted() override { return mutterOffersScreenCast(); }
  bool inputControlGranted() override { return mutterOffersScreenCast(); }
  bool displayReachable() override { return mutterOffersScreenCast(); }
  void forgetGrants() override {}
};

}  // namespace zv::app::platform
