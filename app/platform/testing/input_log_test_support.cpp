#include "app/platform/testing/input_log_test_support.hpp"

#include <poll.h>

#include <cstdlib>

#include <xcb/xcb.h>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

InputEventLog::InputEventLog(const std::string& display, int x, int y, int width, int height) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  const std::uint32_t values[] = {screen->white_pixel, 1,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                      XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(connection_, window_);
  loadMapping();
  xcb_flush(connection_);
  thread_ = std::thread([this] { run(); });
  waitFor([this] { return ready_.load(); });
}

InputEventLog::~InputEventLog() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (connection_) xcb_disconnect(connection_);
}

void InputEventLog::loadMapping() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  minKeycode_ = setup->min_keycode;
  auto* reply = xcb_get_keyboard_mapping_reply(
      connection_,
      xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                               static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
      nullptr);
  if (!reply) return;
  perKeycode_ = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
  free(reply);
}

std::uint32_t InputEventLog::keysymOf(std::uint8_t keycode, std::uint16_t state) const {
  const std::size_t base = static_cast<std::size_t>(keycode - minKeycode_) * static_cast<std::size_t>(perKeycode_);
  if (perKeycode_ == 0 || base >= keysyms_.size()) return 0;
  const std::uint32_t shifted = perKeycode_ > 1 ? keysyms_[base + 1] : 0;
  return (state & XCB_MOD_MASK_SHIFT) && shifted ? shifted : keysyms_[base];
}

void InputEventLog::run() {
  pollfd pfd{xcb_get_file_descriptor(connection_), POLLIN, 0};
  while (!stop_) {
    xcb_generic_event_t* ev = xcb_poll_for_event(connection_);
    if (!ev) {
      if (xcb_connection_has_error(connection_)) return;
      poll(&pfd, 1, 20);
      continue;
    }
    LoggedInput in{};
    bool log = true;
    switch (ev->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        ready_ = true;
        log = false;
        break;
      case XCB_MAPPING_NOTIFY:
        // A key was rebound (the injector types characters the layout lacks that way).
        loadMapping();
        log = false;
        break;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        in = {(ev->response_type & 0x7f) == XCB_KEY_PRESS ? LoggedInput::KeyDown : LoggedInput::KeyUp,
              keysymOf(k->detail, k->state), k->root_x, k->root_y, k->state};
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
        in = {(ev->response_type & 0x7f) == XCB_BUTTON_PRESS ? LoggedInput::ButtonDown : LoggedInput::ButtonUp,
              b->detail, b->root_x, b->root_y, b->state};
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        in = {LoggedInput::Motion, 0, m->root_x, m->root_y, m->state};
        break;
      }
      default:
        log = false;
    }
    free(ev);
    in.receivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    if (log) {
      std::lock_guard lock(mutex_);
      events_.push_back(in);
    }
  }
}

std::vector<LoggedInput> InputEventLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> InputEventLog::keysAndButtons() const {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    switch (e.kind) {
      case LoggedInput::KeyDown:
      case LoggedInput::KeyUp: {
        char name[16];
        snprintf(name, sizeof name, "key %#x", e.detail);
        out.push_back(std::string(name) + (e.kind == LoggedInput::KeyDown ? " down" : " up"));
        break;
      }
      case LoggedInput::ButtonDown:
      case LoggedInput::ButtonUp:
        out.push_back("button " + std::to_string(e.detail) + (e.kind == LoggedInput::ButtonDown ? " down" : " up") +
                      " at " + std::to_string(e.x) + "," + std::to_string(e.y));
        break;
      case LoggedInput::Motion:
        break;
    }
  }
  return out;
}

}  // namespace zv::app::platform::testing
