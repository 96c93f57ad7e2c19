#pragma once
// A Wayland client for tests: one window in one known colour (full screen on the compositor's output), which
// logs the pointer and keyboard input it receives, in arrival order, on a thread of its own; or a moving picture.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zv::app::platform::testing {

struct WaylandInput {
  enum Kind { Motion, ButtonDown, ButtonUp, KeyDown, KeyUp, Axis } kind;
  std::uint32_t code = 0;      // evdev button or key code; the axis for Axis
  double x = 0, y = 0;         // surface position (Motion), or the axis value (Axis: x)
  std::uint32_t mods = 0;      // the depressed modifiers when a key arrived (shift is 1)
  bool operator==(const WaylandInput&) const = default;
};

class WaylandTestWindow {
 public:
  // socket: the compositor's socket path; colour: 0xRRGGBB. animated: the window draws a new picture as often
  // as the compositor takes one (full motion: every pixel changes), for benchmarks.
  WaylandTestWindow(const std::string& socket, std::uint32_t colour, bool animated = false);
  ~WaylandTestWindow();
  WaylandTestWindow(const WaylandTestWindow&) = delete;
  WaylandTestWindow& operator=(const WaylandTestWindow&) = delete;

  // The window was shown in its colour.
  bool shown() const;
  // Draws the window anew in another colour.
  void setColour(std::uint32_t colour);
  // The compositor gave it the keyboard (a headless one has a keyboard only once a virtual one exists).
  bool focused() const;
  std::vector<WaylandInput> events() const;

  struct Client;  // the connection, its objects and the log, used by the client's thread

 private:
  std::unique_ptr<Client> client_;
  std::thread thread_;
};

}  // namespace zv::app::platform::testing
