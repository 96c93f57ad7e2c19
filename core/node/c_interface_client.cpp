// The client-input family of the C interface: each function builds one input packet and hands it to the node.
#include <cstdint>

#include "core/messages/input_packets.hpp"
#include "core/messages/key_codes.hpp"
#include "core/node/c_handle.hpp"

using zv::messages::FastInputPacket;
using zv::messages::ReliableInputPacket;
using zv::node::node_of;

namespace {

void fast(ZvNodeHandle handle, FastInputPacket packet) {
  if (handle) node_of(handle).send_fast_input(std::move(packet));
}

void reliable(ZvNodeHandle handle, ReliableInputPacket packet) {
  if (handle) node_of(handle).send_reliable_input(std::move(packet));
}

}  // namespace

ZV_EXPORT void zv_client_send_mouse_norm(ZvNodeHandle handle, uint32_t seq, uint16_t x, uint16_t y) {
  return zv::node::c_guard(__func__, [&] {
    fast(handle, {FastInputPacket::MouseNorm{seq, x, y}});
  });
}

ZV_EXPORT void zv_client_send_mouse_rel(ZvNodeHandle handle, uint32_t seq, int16_t dx, int16_t dy) {
  return zv::node::c_guard(__func__, [&] {
    fast(handle, {FastInputPacket::MouseRel{seq, dx, dy}});
  });
}

ZV_EXPORT void zv_client_send_scroll(ZvNodeHandle handle, uint32_t seq, int16_t dx, int16_t dy, uint8_t precise) {
  return zv::node::c_guard(__func__, [&] {
    fast(handle, {FastInputPacket::Scroll{seq, dx, dy, precise != 0}});
  });
}

ZV_EXPORT void zv_client_send_gamepad(ZvNodeHandle handle, uint32_t seq, uint32_t buttons, int16_t lx, int16_t ly,
                                      int16_t rx, int16_t ry, uint16_t lt, uint16_t rt) {
  return zv::node::c_guard(__func__, [&] {
    fast(handle, {FastInputPacket::Gamepad{seq, buttons, lx, ly, rx, ry, lt, rt}});
  });
}

ZV_EXPORT void zv_client_send_mouse_button(ZvNodeHandle handle, uint8_t button, uint8_t down, uint8_t has_position,
                                           uint16_t x, uint16_t y, uint8_t click_count) {
  return zv::node::c_guard(__func__, [&] {
    // Buttons 0 to 4 are carried; anything else is the primary button.
    const std::uint8_t carried = button < 5 ? button : 0;
    reliable(handle, {ReliableInputPacket::MouseButton{carried, down != 0, has_position != 0, x, y, click_count}});
  });
}

ZV_EXPORT void zv_client_send_macos_keycode(ZvNodeHandle handle, uint16_t keycode, uint8_t down, uint8_t modifiers) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    const auto usage = zv::messages::hid::macos_keycode_to_usb_hid(keycode);
    if (!usage) return;
    reliable(handle, {ReliableInputPacket::Key{*usage, down != 0, modifiers}});
  });
}

ZV_EXPORT void zv_client_send_key_hid(ZvNodeHandle handle, uint16_t usage, uint8_t down, uint8_t modifiers) {
  return zv::node::c_guard(__func__, [&] {
    reliable(handle, {ReliableInputPacket::Key{usage, down != 0, modifiers}});
  });
}

ZV_EXPORT void zv_client_send_text(ZvNodeHandle handle, const char* text) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    auto owned = zv::node::owned_text(text);
    if (owned.empty()) return;
    reliable(handle, {ReliableInputPacket::Text{std::move(owned)}});
  });
}

ZV_EXPORT void zv_client_request_keyframe(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    reliable(handle, {ReliableInputPacket::RequestKeyframe{}});
  });
}

ZV_EXPORT void zv_client_set_privacy_screen(ZvNodeHandle handle, uint8_t enabled) {
  return zv::node::c_guard(__func__, [&] {
    reliable(handle, {ReliableInputPacket::PrivacyScreen{enabled != 0}});
  });
}

ZV_EXPORT void zv_client_set_stream_config(ZvNodeHandle handle, uint8_t preset, uint16_t fps, uint32_t kbps) {
  return zv::node::c_guard(__func__, [&] {
    // A new configuration takes effect from the next keyframe, so one is asked for right after it.
    reliable(handle, {ReliableInputPacket::StreamConfig{preset, fps, kbps, preset == 0}});
    reliable(handle, {ReliableInputPacket::RequestKeyframe{}});
  });
}
