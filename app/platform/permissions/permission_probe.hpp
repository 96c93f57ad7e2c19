#pragma once
// Whether this desktop lets the application read the screen and post input, asked without prompting anybody. On
// X the answers come from the server itself: a one-pixel read of the root window, and the XTest extension. A
// session with no X display to talk to (Wayland without Xwayland) has neither.
//
// Main thread.
namespace zv::app::platform {

class PermissionProbe {
 public:
  virtual ~PermissionProbe() = default;
  virtual bool screenCaptureGranted() = 0;
  virtual bool inputControlGranted() = 0;
};

}  // namespace zv::app::platform
