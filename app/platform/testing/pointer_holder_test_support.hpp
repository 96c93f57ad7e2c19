#pragma once
// An X client that holds the pointer as one kind of program does: a popup menu (a pointer grab with an arrow
// cursor), a game (a grab confined to its window, a blank cursor, the pointer warped back to the window's
// centre whenever it moves) or a video (a blank cursor over its window, no grab). Its window is override-redirect
// at kX,kY, kWidth x kHeight; the grab goes when the object does.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <xcb/xcb.h>

namespace zv::app::platform::testing {

class PointerHolder {
 public:
  enum class Kind {
    menu,          // a popup menu: a pointer grab with an arrow cursor
    game,          // a game: a grab confined to its window, a blank cursor, the pointer warped back to the centre
    hiddenCursor,  // a video: a blank cursor over its window, no grab, the pointer free
  };
  static constexpr int kX = 300, kY = 200, kWidth = 640, kHeight = 480;
  static constexpr int kCentreX = kX + kWidth / 2, kCentreY = kY + kHeight / 2;

  PointerHolder(const std::string& display, Kind kind);
  ~PointerHolder();
  PointerHolder(const PointerHolder&) = delete;
  PointerHolder& operator=(const PointerHolder&) = delete;

  // The window is shown and, unless it is a video's, holds the pointer.
  bool ready() const { return window_ != 0 && (kind_ == Kind::hiddenCursor || grabbed_); }
  // Where the pointer is on the screen, as the server answers now.
  std::optional<std::pair<int, int>> pointer();

 private:
  xcb_cursor_t blankCursor();
  xcb_cursor_t arrowCursor();
  void warpToCentre();
  void run();

  Kind kind_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  bool grabbed_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zv::app::platform::testing
