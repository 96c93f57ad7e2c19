#pragma once
// An X desktop for tests: Xvfb on a display number no other server on the machine holds, whatever network
// namespace it runs in, with Composite, openbox as its window manager, and windows that show a known pattern.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"

struct xcb_connection_t;

namespace zv::app::platform::testing {

class XvfbServer {
 public:
  explicit XvfbServer(int width = 1280, int height = 720);
  bool ready() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

// openbox on the display; ready() once it has announced itself on the root window (EWMH).
class OpenboxManager {
 public:
  explicit OpenboxManager(const std::string& display);
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// Eight vertical colour bars (white, yellow, cyan, green, magenta, red, blue, black), shifted right by
// shift pixels, as the background of a window, so that the server repaints it without a client loop.
class PatternWindow {
 public:
  // managed: a normal window that the window manager frames and places; otherwise override-redirect at
  // (x, y), above everything.
  PatternWindow(const std::string& display, int x, int y, int width, int height, bool managed,
                const std::string& title = "zv pattern", std::uint32_t pid = 0);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;

  bool ok() const { return window_ != 0; }
  std::uint32_t id() const { return window_; }
  void paint(int shift);
  void resize(int width, int height);
  // 0xRRGGBB of the bar at column x of the window for the current shift.
  std::uint32_t colourAt(int x) const;

  static constexpr std::uint32_t kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                             0xff00ff, 0xff0000, 0x0000ff, 0x000000};

 private:
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t pixmap_ = 0;
  int width_;
  int height_;
  int shift_ = 0;
};

// Splits the screen into RandR monitors with xrandr --setmonitor, e.g. {"*right", "1280/340x800/210+1280+0",
// "screen"} (a leading '*' makes it the primary monitor; "screen" is Xvfb's one output, "none" for no output).
// True once xrandr has run.
bool setMonitor(const std::string& display, const std::string& name, const std::string& geometry,
                const std::string& outputs);

// Waits (generously) until pred holds, polling; false when it never did.
bool waitFor(const std::function<bool()>& pred, int limitMs = 20000);

}  // namespace zv::app::platform::testing
