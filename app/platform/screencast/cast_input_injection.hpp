#pragma once
// Input posted through a remote-desktop session around screen casts (the compositor's own or the portal's):
// absolute positions are given on the stream of the monitor under them, buttons and keys as evdev codes, text as
// keysyms (any character, whatever the layout). The session starts at the first input (the desktop shows that it
// is controlled while one runs) and is made again when the desktop dropped it. Use it from one thread.
//
// Session offers streams() (each a monitor's), motion(stream, x, y), button, axisSteps, keycode and keysym, each
// false once the session is gone.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/input_injection/key_codes.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"

namespace zv::app::platform {

template <class Session>
class CastInputInjection : public InputInjection {
 public:
  void moveTo(DesktopPoint p) override {
    if (!ensureSession()) return;
    // The monitor under the point; outside them all, the nearest edge of the one used last.
    std::size_t index = lastMonitor_;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const auto& f = frames_[i];
      if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) index = i;
    }
    if (index >= frames_.size()) return;
    lastMonitor_ = index;
    const auto& f = frames_[index];
    const double x = std::clamp(p.x - f.x, 0, std::max(f.width - 1, 0));
    const double y = std::clamp(p.y - f.y, 0, std::max(f.height - 1, 0));
    sent(session_->motion(session_->streams()[index], x, y));
  }

  void scroll(int dx, int dy) override {
    if (!ensureSession()) return;
    // The desktop's steps grow downwards and rightwards; ours scroll up and left for positive steps.
    if (dy != 0) sent(session_->axisSteps(kVertical, -dy));
    if (dx != 0 && session_) sent(session_->axisSteps(kHorizontal, -dx));
  }

  void button(MouseButton b, bool down) override {
    if (!ensureSession()) return;
    sent(session_->button(b == MouseButton::Right ? kBtnRight : b == MouseButton::Middle ? kBtnMiddle : kBtnLeft, down));
  }

  bool key(std::uint16_t keyCode, bool down) override {
    const auto evdev = evdevCodeForKeyCode(keyCode);
    if (!evdev || !ensureSession()) return false;
    sent(session_->keycode(*evdev, down));
    return true;
  }

  void typeText(const std::u32string& text) override {
    if (!ensureSession()) return;
    for (const char32_t c : text) {
      const auto keysym = keysymForCharacter(c);
      if (!keysym) continue;
      sent(session_->keysym(*keysym, true) && session_->keysym(*keysym, false));
      if (!session_) return;
    }
  }

  std::optional<DesktopPoint> pointer() override {
    if (!cursor_ || !cursor_->known || frames_.empty()) return std::nullopt;
    // The casts are of the main display's monitor when nothing else was asked: positions are in its pixels.
    const auto& f = frames_[lastMonitor_];
    return DesktopPoint{f.x + cursor_->x, f.y + cursor_->y};
  }

 protected:
  explicit CastInputInjection(std::shared_ptr<CastCursor> cursor) : cursor_(std::move(cursor)) {}

  struct Started {
    std::unique_ptr<Session> session;
    std::vector<CaptureRect> frames;  // each stream's monitor, in the order of the session's streams
  };
  // A new session; none when the desktop refused it.
  virtual std::optional<Started> startSession() = 0;

 private:
  static constexpr std::uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112;
  static constexpr std::uint32_t kShiftLKeysym = 0xffe1;
  static constexpr std::uint32_t kVertical = 0, kHorizontal = 1;

  bool ensureSession() {
    if (session_) return true;
    auto started = startSession();
    if (!started || started->frames.size() != started->session->streams().size()) return false;
    session_ = std::move(started->session);
    frames_ = std::move(started->frames);
    lastMonitor_ = 0;
    // The compositor makes its virtual keyboard at the first key, and the window with the focus takes that key
    // as part of the keyboard's arrival: a shift tap now, so that the first key of the viewer arrives as a key.
    session_->keysym(kShiftLKeysym, true);
    session_->keysym(kShiftLKeysym, false);
    return true;
  }

  void sent(bool delivered) {
    // A session the desktop closed (the user stopped it, the compositor restarted) is made again next time.
    if (!delivered) session_.reset();
  }

  std::unique_ptr<Session> session_;
  std::vector<CaptureRect> frames_;
  std::shared_ptr<CastCursor> cursor_;
  std::size_t lastMonitor_ = 0;  // where the pointer was put last
};

}  // namespace zv::app::platform
