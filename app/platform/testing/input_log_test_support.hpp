#pragma once
// An X client that logs the input it receives: a window over the given area that takes the keyboard focus and
// records key, button and motion events in arrival order, keys as keysyms of the server's current mapping.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace zv::app::platform::testing {

struct LoggedInput {
  enum Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion } kind;
  std::uint32_t detail = 0;  // keysym, or X button number
  int x = 0;                 // pointer position on the screen
  int y = 0;
  std::uint16_t state = 0;   // modifier and button state before the event
  std::int64_t receivedNs = 0;  // steady clock when the client read it
};

class InputEventLog {
 public:
  InputEventLog(const std::string& display, int x, int y, int width, int height);
  ~InputEventLog();
  InputEventLog(const InputEventLog&) = delete;
  InputEventLog& operator=(const InputEventLog&) = delete;

  // The window is shown and has the focus.
  bool ready() const { return ready_; }
  std::vector<LoggedInput> events() const;
  // Events other than motion, as text ("key a down", "button 1 down at 10,20").
  std::vector<std::string> keysAndButtons() const;

 private:
  void run();
  void loadMapping();
  std::uint32_t keysymOf(std::uint8_t keycode, std::uint16_t state) const;

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint8_t minKeycode_ = 8;
  int perKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
  mutable std::mutex mutex_;
  std::vector<LoggedInput> events_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zv::app::platform::testing
