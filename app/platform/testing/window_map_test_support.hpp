#pragma once
// The moment a program's window is mapped on an X display, from the display's own events: a watch set up before
// the program starts sees each top-level window made and then its map event.
#include <chrono>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace zv::app::platform::testing {

class WindowMapWatch {
 public:
  explicit WindowMapWatch(const std::string& display);
  ~WindowMapWatch();
  WindowMapWatch(const WindowMapWatch&) = delete;
  WindowMapWatch& operator=(const WindowMapWatch&) = delete;

  // When a top-level window titled title was mapped, waiting up to limitMs for it; none if it was not.
  std::optional<std::chrono::steady_clock::time_point> waitForMapped(const std::string& title, int limitMs);

 private:
  bool titled(unsigned window, const std::string& title) const;

  xcb_connection_t* connection_ = nullptr;
};

}  // namespace zv::app::platform::testing
