#include "app/platform/wayland/wlr_virtual_input.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "app/platform/input_injection/key_codes.hpp"
#include "app/platform/wayland/wayland_connection.hpp"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace zv::app::platform {
namespace {

// Linux input codes of the buttons, and of the shift key our keymap's second level needs.
constexpr std::uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112, kKeyLeftShift = 42;
// xkbcommon's keycodes are the evdev codes moved up by 8.
constexpr std::uint32_t kXkbOffset = 8;
// One wheel step, in the compositor's axis units (as a mouse wheel sends).
constexpr double kStepValue = 15.0;
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;

std::uint32_t evdevButton(MouseButton b) {
  switch (b) {
    case MouseButton::Right:
      return kBtnRight;
    case MouseButton::Middle:
      return kBtnMiddle;
    case MouseButton::Left:
      break;
  }
  return kBtnLeft;
}

}  // namespace

bool WlrVirtualInput::offeredBy(const WaylandConnection& connection) {
  return connection.offers(zwlr_virtual_pointer_manager_v1_interface.name) &&
         connection.offers(zwp_virtual_keyboard_manager_v1_interface.name) && connection.seat();
}

std::expected<std::unique_ptr<WlrVirtualInput>, std::string> WlrVirtualInput::open(const std::string& display) {
  auto connection = WaylandConnection::open(display);
  if (!connection) return std::unexpected(connection.error());
  std::unique_ptr<WlrVirtualInput> in(new WlrVirtualInput);
  in->connection_ = std::move(*connection);
  auto& c = *in->connection_;
  if (!offeredBy(c)) return std::unexpected("the compositor offers no virtual pointer and keyboard");
  auto* pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(c.bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
  auto* keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(c.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  in->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, c.seat());
  in->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, c.seat());
  // The managers are needed only to make the devices.
  zwlr_virtual_pointer_manager_v1_destroy(pointers);
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboards));
  if (auto loaded = in->loadKeymap(); !loaded) return std::unexpected(loaded.error());
  int left = 0, top = 0, right = 0, bottom = 0;
  const auto outputs = c.outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& o = outputs[i];
    left = i == 0 ? o.x : std::min(left, o.x);
    top = i == 0 ? o.y : std::min(top, o.y);
    right = i == 0 ? o.x + o.width : std::max(right, o.x + o.width);
    bottom = i == 0 ? o.y + o.height : std::max(bottom, o.y + o.height);
  }
  in->layout_ = {left, top, right - left, bottom - top};
  // A refused device (no seat, no right) shows up as a protocol error here rather than at the first key.
  if (!c.roundtrip() || c.broken()) return std::unexpected("the compositor refused the virtual pointer or keyboard");
  return in;
}

WlrVirtualInput::~WlrVirtualInput() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (connection_) connection_->roundtrip();
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

std::expected<void, std::string> WlrVirtualInput::loadKeymap() {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context_) return std::unexpected("no keyboard description library");
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap_) return std::unexpected("no keymap for the virtual keyboard");
  state_ = xkb_state_new(keymap_);
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text || !state_) {
    free(text);
    return std::unexpected("no keymap for the virtual keyboard");
  }
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("zv-keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  free(text);
  if (!written) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot hand the keymap to the compositor");
  }
  zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
  ::close(fd);
  return {};
}

std::uint32_t WlrVirtualInput::now() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void WlrVirtualInput::flush() { wl_display_flush(connection_->display()); }

void WlrVirtualInput::moveTo(DesktopPoint p) {
  if (layout_.width <= 0 || layout_.height <= 0) return;
  const auto x = static_cast<std::uint32_t>(std::clamp(p.x - layout_.x, 0, layout_.width - 1));
  const auto y = static_cast<std::uint32_t>(std::clamp(p.y - layout_.y, 0, layout_.height - 1));
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), x, y, static_cast<std::uint32_t>(layout_.width),
                                          static_cast<std::uint32_t>(layout_.height));
  zwlr_virtual_pointer_v1_frame(pointer_);
  flush();
}

void WlrVirtualInput::scroll(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const std::uint32_t t = now();
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  // The compositor's axes grow downwards and rightwards; ours scroll up and left for positive steps.
  const auto axis = [&](std::uint32_t which, int steps) {
    if (steps == 0) return;
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, t, which, wl_fixed_from_double(-steps * kStepValue), -steps);
  };
  axis(WL_POINTER_AXIS_VERTICAL_SCROLL, dy);
  axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, dx);
  zwlr_virtual_pointer_v1_frame(pointer_);
  flush();
}

void WlrVirtualInput::button(MouseButton b, bool down) {
  zwlr_virtual_pointer_v1_button(pointer_, now(), evdevButton(b),
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  flush();
}

void WlrVirtualInput::sendKey(std::uint32_t evdev, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_, now(), evdev, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The compositor takes the modifier state from us, not from the keys.
  const auto changed = xkb_state_update_key(state_, evdev + kXkbOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  if (changed & (XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED | XKB_STATE_LAYOUT_EFFECTIVE)) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  }
}

bool WlrVirtualInput::key(std::uint16_t keyCode, bool down) {
  const auto evdev = evdevCodeForKeyCode(keyCode);
  if (!evdev) return false;
  sendKey(*evdev, down);
  flush();
  return true;
}

void WlrVirtualInput::typeText(const std::u32string& text) {
  const xkb_keycode_t lowest = xkb_keymap_min_keycode(keymap_), highest = xkb_keymap_max_keycode(keymap_);
  for (const char32_t c : text) {
    const auto keysym = keysymForCharacter(c);
    if (!keysym) continue;
    // The key and level (plain or shifted) of the first layout that make this keysym.
    std::optional<std::pair<xkb_keycode_t, bool>> stroke;
    for (xkb_keycode_t k = lowest; k <= highest && !stroke; ++k) {
      for (xkb_level_index_t level = 0; level < 2 && !stroke; ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, k, 0, level, &syms);
        if (n == 1 && syms[0] == *keysym) stroke = {{k, level == 1}};
      }
    }
    if (!stroke) continue;
    const std::uint32_t evdev = stroke->first - kXkbOffset;
    if (stroke->second) sendKey(kKeyLeftShift, true);
    sendKey(evdev, true);
    sendKey(evdev, false);
    if (stroke->second) sendKey(kKeyLeftShift, false);
  }
  flush();
}

}  // namespace zv::app::platform
