#pragma once
// The desktop's activity on X: ForceScreenSaver(Reset) declares a user (the server's power saving stays as the
// user set it, it only restarts its timers). A captured pointer is told without taking any grab of our own: the
// cursor on screen is blank (XFixes cursor image) and the pointer device moved (XInput 2 raw motion, which no
// grab holds back) while the pointer stayed where it was (warped back or confined), at two looks running. It
// stays captured while the cursor stays blank; a menu or a drag shows a cursor and never counts. One connection
// for the requests, serialised, and one that a thread of its own reads the raw motion from.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/platform/input_injection/desktop_activity.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

// The rule over what each look saw. One look of "moved, yet in place" is not enough: the motion thread may count
// a move made before the last look only after it, which reads as a move that left the pointer where it was.
class PointerCaptureLooks {
 public:
  bool look(bool cursorBlank, bool moved, const std::optional<std::pair<int, int>>& at) {
    if (!cursorBlank) {
      captured_ = false;
      held_ = 0;
    } else if (!captured_) {
      held_ = moved && at && at == lastPointer_ ? held_ + 1 : 0;
      captured_ = held_ >= 2;
    }
    lastPointer_ = at;
    return captured_;
  }

 private:
  std::optional<std::pair<int, int>> lastPointer_;
  int held_ = 0;  // looks running that saw a move and the pointer in place
  bool captured_ = false;
};

class X11DesktopActivity final : public DesktopActivity {
 public:
  static std::expected<std::unique_ptr<X11DesktopActivity>, std::string> open(const std::string& display);
  // Ends the motion thread.
  ~X11DesktopActivity() override;

  void declareUserActivity() override;
  // Meant to be asked now and then (the host asks every 300 ms): it compares with the last answer.
  bool pointerHeldElsewhere() override;

 private:
  X11DesktopActivity(xcb_connection_t* requests, xcb_connection_t* motion, bool cursorImages);
  void readMotion();
  bool cursorBlank();
  std::optional<std::pair<int, int>> pointerPosition();

  std::mutex lock_;
  xcb_connection_t* connection_;
  xcb_connection_t* motionConnection_;  // none without XInput 2: no motion is ever seen
  bool cursorImages_;                   // XFixes answers cursor images
  std::atomic<std::uint64_t> motions_{0};
  // Under lock_: what the last question saw.
  std::uint64_t seenMotions_ = 0;
  PointerCaptureLooks looks_;
  std::thread reader_;
};

}  // namespace zv::app::platform
