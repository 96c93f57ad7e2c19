#pragma once
// Whether this desktop lets the application read the screen and post input, asked without prompting anybody. On
// X the answers come from the server itself: a one-pixel read of the root window, and the XTest extension. A
// session with no X display to talk to (Wayland without Xwayland) has neither.
//
// The probes run on the main thread; forgetGrants() may run on any thread.
namespace zv::app::platform {

class PermissionProbe {
 public:
  virtual ~PermissionProbe() = default;
  virtual bool screenCaptureGranted() = 0;
  virtual bool inputControlGranted() = 0;
  // Whether there is a display to ask at all (none: a session without an X server).
  virtual bool displayReachable() = 0;
  // Drops what the probes hold of the display's answer (their connection and the access it was granted), so
  // that the next probe asks the display afresh.
  virtual void forgetGrants() = 0;
};

}  // namespace zv::app::platform
