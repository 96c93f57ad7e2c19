#pragma once
// Input posted on a wlroots compositor through its virtual pointer and virtual keyboard protocols, on one
// connection. Positions map onto the box around all outputs; keys go out as evdev codes of a keymap of ours (the
// default US layout, made with xkbcommon and handed to the compositor), with the modifier state we keep for
// them; a character is typed with the key of our keymap that makes it, and skipped when our keymap has none.
// Use it from one thread.
#include <expected>
#include <memory>
#include <string>

#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace zv::app::platform {

class WaylandConnection;

class WlrVirtualInput : public InputInjection {
 public:
  // display: the compositor's socket; empty for $WAYLAND_DISPLAY.
  static std::expected<std::unique_ptr<WlrVirtualInput>, std::string> open(const std::string& display);
  static bool offeredBy(const WaylandConnection& connection);
  ~WlrVirtualInput() override;
  WlrVirtualInput(const WlrVirtualInput&) = delete;
  WlrVirtualInput& operator=(const WlrVirtualInput&) = delete;

  void moveTo(DesktopPoint p) override;
  void scroll(int dx, int dy) override;
  void button(MouseButton button, bool down) override;
  bool key(std::uint16_t keyCode, bool down) override;
  void typeText(const std::u32string& text) override;
  // The compositor does not tell other clients where its pointer is.
  std::optional<DesktopPoint> pointer() override { return std::nullopt; }

 private:
  WlrVirtualInput() = default;
  std::expected<void, std::string> loadKeymap();
  void sendKey(std::uint32_t evdev, bool down);
  void flush();
  std::uint32_t now() const;

  std::unique_ptr<WaylandConnection> connection_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  CaptureRect layout_;  // the box around all outputs
};

}  // namespace zv::app::platform
