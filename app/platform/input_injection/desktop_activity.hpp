#pragma once
// What the host tells the desktop and asks it beside injecting input: that a user is active (the screen saver's
// timer starts again and a blanked screen comes back), and whether another application holds the pointer to
// itself (a game that captured the cursor). Any thread.
namespace zv::app::platform {

class DesktopActivity {
 public:
  virtual ~DesktopActivity() = default;
  virtual void declareUserActivity() = 0;
  virtual bool pointerHeldElsewhere() = 0;
};

}  // namespace zv::app::platform
