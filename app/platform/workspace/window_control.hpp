#pragma once
// The desktop's application windows as the window manager keeps them, and the requests that move, resize,
// raise and (un)maximise them. A frame is a window's client area in desktop pixels (origin top left), which is
// what a window capture shows. Requests go to the window manager, which decides whether it follows them; a move
// or resize returns once the window shows the change or has stopped short of it. Any thread; calls are
// serialised inside.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform {

struct WindowFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const WindowFrame&) const = default;
};

// A capture's rectangle as a frame, and a frame as a capture's rectangle in whole pixels (rounded).
inline WindowFrame frameOf(const CaptureRect& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }
inline CaptureRect pixelsOf(const WindowFrame& f) {
  return {static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)), static_cast<int>(std::lround(f.width)),
          static_cast<int>(std::lround(f.height))};
}

struct DesktopWindow {
  std::uint32_t windowId = 0;
  std::int32_t pid = 0;   // 0 when the window does not say
  std::string ownerName;  // the application's class name
  std::string title;
  WindowFrame frame;
  bool onScreen = true;
  // An ordinary window of an application (not a dock, panel or the desktop itself).
  bool appLayer = true;
  // A dialog, utility window or one transient for another: never an application's main window.
  bool auxiliary = false;
  std::optional<double> opacity;  // 0..1, when the window sets one
};

// The window manager's full-screen and maximised states of a window.
struct WindowStates {
  bool fullScreen = false;
  bool maximizedVert = false;
  bool maximizedHorz = false;
  bool any() const { return fullScreen || maximizedVert || maximizedHorz; }
  bool operator==(const WindowStates&) const = default;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // The managed windows, top-most first; onScreenOnly leaves out those not shown now. None when the window
  // manager's list cannot be read.
  virtual std::optional<std::vector<DesktopWindow>> windows(bool onScreenOnly) = 0;
  // One window's frame now, without reading the whole list; none when the window is gone.
  virtual std::optional<WindowFrame> frame(std::uint32_t windowId) = 0;
  // The active window; 0 when none.
  virtual std::uint32_t activeWindow() = 0;
  // False when the request could not be made (the window is gone).
  virtual bool move(std::uint32_t windowId, double x, double y) = 0;
  virtual bool resize(std::uint32_t windowId, double width, double height) = 0;
  virtual std::optional<WindowStates> states(std::uint32_t windowId) = 0;
  // Asks for exactly these states (those not set are removed).
  virtual bool setStates(std::uint32_t windowId, WindowStates states) = 0;
  // Raises the window, shows it when minimised and gives it the focus, as a pager does.
  virtual bool activate(std::uint32_t windowId) = 0;
  // Whether a process of that id exists.
  virtual bool processExists(std::int32_t pid) = 0;
};

}  // namespace zv::app::platform
