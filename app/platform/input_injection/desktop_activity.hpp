#pragma once
// What the host tells the desktop and asks it beside injecting input: that a user is active (the screen saver's
// timer starts again and a blanked screen comes back), and whether another program has captured the pointer (a
// game or a full-screen program that hides the cursor and holds it in place), as opposed to a menu or a drag
// that only holds it for a moment. Any thread.
namespace zv::app::platform {

class DesktopActivity {
 public:
  virtual ~DesktopActivity() = default;
  virtual void declareUserActivity() = 0;
  virtual bool pointerHeldElsewhere() = 0;
};

}  // namespace zv::app::platform
