#pragma once
// Where the user is sent to grant what a probe found missing. This desktop has no settings page for these
// permissions, so "opening the settings" opens our own help on them in the desktop's viewer; revealing the
// application opens the folder that holds the program. Nothing here reports failure: the caller probes again.
// Main thread.
namespace zv::app::platform {

class PermissionHelp {
 public:
  virtual ~PermissionHelp() = default;
  virtual void openInputControlHelp() = 0;
  virtual void openScreenCaptureHelp() = 0;
  virtual void revealApplication() = 0;
};

}  // namespace zv::app::platform
