#pragma once
// What the desktop portal grants, and its requests. The screen is open once a grant of the portal's screen cast
// is kept (its restore token); input is open where the portal keeps a remote-desktop grant once one is kept, and
// where it cannot keep one (version 1) whenever it offers keyboard and pointer: it asks at every session then.
// Forgetting the grants makes the next session ask. The requests start a session of the portal, whose dialog
// asks the user, on a thread of their own (one at a time), and keep the grant it gives; the help pages stay for
// what a request cannot do.
#include <atomic>
#include <memory>
#include <thread>

#include "app/platform/permissions/permission_help.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/platform/screencast/portal_grants.hpp"

namespace zv::app::platform {

class PortalPermissionProbe final : public PermissionProbe {
 public:
  explicit PortalPermissionProbe(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}

  bool screenCaptureGranted() override;
  bool inputControlGranted() override;
  bool displayReachable() override;
  void forgetGrants() override;

 private:
  std::shared_ptr<PortalGrants> grants_;
};

class PortalPermissionHelp final : public PermissionHelp {
 public:
  // pages: the help pages, and the application's folder.
  PortalPermissionHelp(std::shared_ptr<PortalGrants> grants, std::unique_ptr<PermissionHelp> pages)
      : grants_(std::move(grants)), pages_(std::move(pages)) {}
  // Withdraws the dialog of a request that still waits, and waits for it to end.
  ~PortalPermissionHelp() override;

  void openInputControlHelp() override;
  void openScreenCaptureHelp() override;
  void revealApplication() override { pages_->revealApplication(); }

 private:
  // Starts the request unless one runs.
  void request(bool withInput);

  std::shared_ptr<PortalGrants> grants_;
  std::unique_ptr<PermissionHelp> pages_;
  std::atomic<bool> running_{false};
  std::jthread worker_;
};

}  // namespace zv::app::platform
