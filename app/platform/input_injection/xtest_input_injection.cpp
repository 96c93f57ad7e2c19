#include "app/platform/input_injection/xtest_input_injection.hpp"

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "app/platform/input_injection/key_codes.hpp"
#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

constexpr std::uint32_t kShiftLKeysym = 0xffe1;
// X pointer buttons: 1 left, 2 middle, 3 right; the wheel is 4 up, 5 down, 6 left, 7 right.
std::uint8_t xButton(MouseButton b) {
  switch (b) {
    case MouseButton::Left:
      return 1;
    case MouseButton::Middle:
      return 2;
    case MouseButton::Right:
      return 3;
  }
  return 1;
}

}  // namespace

std::expected<std::unique_ptr<XTestInputInjection>, std::string> XTestInputInjection::open(const std::string& display) {
  const auto connection = connectToDisplay(display);
  if (!connection) return std::unexpected(connection.error());
  xcb_connection_t* c = *connection;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
  if (!ext || !ext->present) {
    xcb_disconnect(c);
    return std::unexpected("the X server " + display + " has no XTEST extension");
  }
  std::unique_ptr<XTestInputInjection> injection(new XTestInputInjection(c));
  injection->loadKeyboardMapping();
  return injection;
}

XTestInputInjection::XTestInputInjection(xcb_connection_t* c) : c_(c) {
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XTestInputInjection::~XTestInputInjection() {
  // Spare keycodes get their empty mapping back.
  for (const auto& [keysym, keycode] : bound_) {
    std::vector<xcb_keysym_t> empty(static_cast<std::size_t>(keysymsPerKeycode_), 0);
    xcb_change_keyboard_mapping(c_, 1, keycode, static_cast<std::uint8_t>(keysymsPerKeycode_), empty.data());
  }
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  xcb_disconnect(c_);
}

void XTestInputInjection::loadKeyboardMapping() {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  minKeycode_ = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* reply = xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (!reply) return;
  keysymsPerKeycode_ = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
  free(reply);
  spares_.clear();
  for (int k = 0; k < count; ++k) {
    bool empty = true;
    for (int col = 0; col < keysymsPerKeycode_; ++col) empty = empty && keysyms_[k * keysymsPerKeycode_ + col] == 0;
    if (empty) spares_.push_back(static_cast<std::uint8_t>(minKeycode_ + k));
  }
  // A handful is enough: each character is pressed and released before the next one needs a key.
  if (spares_.size() > 4) spares_.erase(spares_.begin(), spares_.end() - 4);
  if (auto shift = strokeFor(kShiftLKeysym)) shiftKeycode_ = shift->keycode;
}

std::optional<XTestInputInjection::KeyStroke> XTestInputInjection::strokeFor(std::uint32_t keysym) {
  if (keysymsPerKeycode_ == 0) return std::nullopt;
  const std::size_t count = keysyms_.size() / static_cast<std::size_t>(keysymsPerKeycode_);
  // The unshifted level first, so that a key found on both levels is typed without shift.
  for (int col = 0; col < std::min(keysymsPerKeycode_, 2); ++col) {
    for (std::size_t k = 0; k < count; ++k) {
      if (keysyms_[k * keysymsPerKeycode_ + col] == keysym) {
        return KeyStroke{static_cast<std::uint8_t>(minKeycode_ + k), col == 1};
      }
    }
  }
  if (auto it = bound_.find(keysym); it != bound_.end()) return KeyStroke{it->second, false};
  return std::nullopt;
}

std::optional<std::uint8_t> XTestInputInjection::bindSpare(std::uint32_t keysym) {
  if (spares_.empty() || keysymsPerKeycode_ == 0) return std::nullopt;
  const std::uint8_t keycode = spares_[nextSpare_++ % spares_.size()];
  std::erase_if(bound_, [&](const auto& entry) { return entry.second == keycode; });
  // The keysym on both levels, so that a held shift does not change it.
  std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(keysymsPerKeycode_), 0);
  syms[0] = keysym;
  if (syms.size() > 1) syms[1] = keysym;
  xcb_change_keyboard_mapping(c_, 1, keycode, static_cast<std::uint8_t>(keysymsPerKeycode_), syms.data());
  bound_[keysym] = keycode;
  return keycode;
}

void XTestInputInjection::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
}

void XTestInputInjection::moveTo(DesktopPoint p) {
  fake(XCB_MOTION_NOTIFY, 0, p.x, p.y);
  xcb_flush(c_);
}

void XTestInputInjection::click(std::uint8_t b, int times) {
  for (int i = 0; i < times; ++i) {
    fake(XCB_BUTTON_PRESS, b);
    fake(XCB_BUTTON_RELEASE, b);
  }
}

void XTestInputInjection::scroll(int dx, int dy) {
  click(dy > 0 ? 4 : 5, std::abs(dy));
  click(dx > 0 ? 6 : 7, std::abs(dx));
  xcb_flush(c_);
}

void XTestInputInjection::button(MouseButton b, bool down) {
  fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, xButton(b));
  xcb_flush(c_);
}

bool XTestInputInjection::key(std::uint16_t keyCode, bool down) {
  const auto keysym = keysymForKeyCode(keyCode);
  if (!keysym) return false;
  const auto stroke = strokeFor(*keysym);
  if (!stroke) return false;
  fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, stroke->keycode);
  xcb_flush(c_);
  return true;
}

void XTestInputInjection::typeText(const std::u32string& text) {
  for (char32_t ch : text) {
    const auto keysym = keysymForCharacter(ch);
    if (!keysym) continue;
    auto stroke = strokeFor(*keysym);
    if (!stroke) {
      const auto spare = bindSpare(*keysym);
      if (!spare) continue;
      stroke = KeyStroke{*spare, false};
    }
    const bool shift = stroke->shifted && shiftKeycode_ != 0;
    if (shift) fake(XCB_KEY_PRESS, shiftKeycode_);
    fake(XCB_KEY_PRESS, stroke->keycode);
    fake(XCB_KEY_RELEASE, stroke->keycode);
    if (shift) fake(XCB_KEY_RELEASE, shiftKeycode_);
  }
  xcb_flush(c_);
}

std::optional<DesktopPoint> XTestInputInjection::pointer() {
  auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
  if (!reply) return std::nullopt;
  const DesktopPoint p{reply->root_x, reply->root_y};
  free(reply);
  return p;
}

}  // namespace zv::app::platform
