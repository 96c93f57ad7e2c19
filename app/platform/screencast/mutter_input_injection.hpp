#pragma once
// Input posted on GNOME through its compositor's own remote-desktop interface: one remote-desktop session that
// records every monitor (absolute positions are given on a monitor's stream), buttons and keys as evdev codes,
// text as keysyms (any character, whatever the layout). The session starts at the first input (the desktop shows
// that it is controlled while one runs) and is made again when the compositor dropped it. Use it from one thread.
#include <expected>
#include <memory>
#include <string>

#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/screencast/mutter_session.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"

namespace zv::app::platform {

class MutterInputInjection : public InputInjection {
 public:
  // cursor: where a running cast saw the cursor last; none: the position cannot be asked.
  static std::expected<std::unique_ptr<MutterInputInjection>, std::string> open(std::shared_ptr<CastCursor> cursor = {});

  void moveTo(DesktopPoint p) override;
  void scroll(int dx, int dy) override;
  void button(MouseButton button, bool down) override;
  bool key(std::uint16_t keyCode, bool down) override;
  void typeText(const std::u32string& text) override;
  std::optional<DesktopPoint> pointer() override;

 private:
  MutterInputInjection() = default;
  // The session, started when there is none; false when the compositor refused it.
  bool ensureSession();
  void sent(bool delivered);
  std::unique_ptr<MutterSession> session_;
  std::vector<MutterMonitor> monitors_;  // in the order of the session's streams
  std::shared_ptr<CastCursor> cursor_;
  std::size_t lastMonitor_ = 0;  // where the pointer was put last
};

}  // namespace zv::app::platform
