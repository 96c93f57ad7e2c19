#include "app/platform/testing/wayland_test_window_test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <wayland-client.h>

#include "app/platform/wayland/wayland_connection.hpp"
#include "xdg-shell-client.h"

namespace zv::app::platform::testing {

struct WaylandTestWindow::Client {
  std::uint32_t colour = 0;
  std::atomic<std::uint32_t> wanted{0};  // the colour asked for from another thread
  bool animated = false;
  int phase = 0;
  wl_callback* frame = nullptr;
  std::unique_ptr<WaylandConnection> connection;
  wl_compositor* compositor = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  std::unique_ptr<ShmBuffer> buffer;
  int width = 0, height = 0;
  std::uint32_t mods = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> shown{false};
  std::atomic<bool> focused{false};
  mutable std::mutex mutex;
  std::vector<WaylandInput> events;

  void record(WaylandInput input) {
    std::lock_guard lock(mutex);
    events.push_back(input);
  }
  void paint() {
    const int w = width > 0 ? width : 640, h = height > 0 ? height : 480;
    if (!buffer || !buffer->fits(WL_SHM_FORMAT_XRGB8888, w, h, w * 4)) {
      auto made = ShmBuffer::create(connection->shm(), WL_SHM_FORMAT_XRGB8888, w, h, w * 4);
      if (!made) return;
      buffer = std::move(*made);
    }
    auto* px = reinterpret_cast<std::uint32_t*>(buffer->data());
    // Animated: every pixel changes at every picture (the colour steps through 64 shades), and a band of the
    // inverse colour moves down.
    const std::uint32_t base = animated ? colour ^ (static_cast<std::uint32_t>(phase % 64) * 0x030303u) : colour;
    for (int i = 0; i < w * h; ++i) px[i] = 0xff000000u | base;
    if (animated) {
      phase = (phase + 7) % h;
      for (int y = phase; y < std::min(h, phase + h / 16); ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = 0xff000000u | (~base & 0xffffffu);
      requestFrame();
    }
    wl_surface_attach(surface, buffer->buffer(), 0, 0);
    wl_surface_damage(surface, 0, 0, w, h);
    wl_surface_commit(surface);
    shown = true;
  }
  void requestFrame();
};

namespace {

using Client = WaylandTestWindow::Client;
Client& of(void* data) { return *static_cast<Client*>(data); }

void onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  auto& c = of(data);
  c.frame = nullptr;
  c.paint();
}
const wl_callback_listener kFrameDone{onFrameDone};

void onPing(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell{onPing};

void onSurfaceConfigure(void* data, xdg_surface* s, std::uint32_t serial) {
  xdg_surface_ack_configure(s, serial);
  of(data).paint();
}
const xdg_surface_listener kXdgSurface{onSurfaceConfigure};

void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
  of(data).width = width;
  of(data).height = height;
}
void onClose(void*, xdg_toplevel*) {}
void onBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel{onToplevelConfigure, onClose, onBounds, onCapabilities};

void onEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  of(data).record({WaylandInput::Motion, 0, wl_fixed_to_double(x), wl_fixed_to_double(y)});
}
void onLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void onMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  of(data).record({WaylandInput::Motion, 0, wl_fixed_to_double(x), wl_fixed_to_double(y)});
}
void onButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
  of(data).record({state == WL_POINTER_BUTTON_STATE_PRESSED ? WaylandInput::ButtonDown : WaylandInput::ButtonUp, button});
}
void onAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
  of(data).record({WaylandInput::Axis, axis, wl_fixed_to_double(value)});
}
void onFrame(void*, wl_pointer*) {}
void onAxisSource(void*, wl_pointer*, std::uint32_t) {}
void onAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void onAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void onAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointer{onEnter, onLeave, onMotion, onButton, onAxis, onFrame,
                                   onAxisSource, onAxisStop, onAxisDiscrete, onAxisValue120};

void onKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { ::close(fd); }
void onKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { of(data).focused = true; }
void onKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) { of(data).focused = false; }
void onKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  auto& c = of(data);
  c.record({state == WL_KEYBOARD_KEY_STATE_PRESSED ? WaylandInput::KeyDown : WaylandInput::KeyUp, key, 0, 0, c.mods});
}
void onModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t, std::uint32_t,
                 std::uint32_t) {
  of(data).mods = depressed;
}
void onRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboard{onKeymap, onKeyboardEnter, onKeyboardLeave, onKey, onModifiers, onRepeat};

// A headless compositor's seat has a pointer and a keyboard only once a virtual one exists.
void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
  auto& c = of(data);
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c.pointer) {
    c.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(c.pointer, &kPointer, &c);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c.keyboard) {
    c.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c.keyboard, &kKeyboard, &c);
  }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{onCapabilities, onSeatName};

}  // namespace

void WaylandTestWindow::Client::requestFrame() {
  if (frame) return;
  // The compositor says when it took the picture: the next one follows then.
  frame = wl_surface_frame(surface);
  wl_callback_add_listener(frame, &kFrameDone, this);
}

WaylandTestWindow::WaylandTestWindow(const std::string& socket, std::uint32_t colour, bool animated)
    : client_(std::make_unique<Client>()) {
  client_->colour = colour;
  client_->wanted = colour;
  client_->animated = animated;
  auto connection = WaylandConnection::open(socket);
  if (!connection) return;
  auto& c = *client_;
  c.connection = std::move(*connection);
  c.compositor = static_cast<wl_compositor*>(c.connection->bind(&wl_compositor_interface, 4));
  c.shell = static_cast<xdg_wm_base*>(c.connection->bind(&xdg_wm_base_interface, 1));
  c.seat = static_cast<wl_seat*>(c.connection->bind(&wl_seat_interface, 1));
  if (!c.compositor || !c.shell || !c.seat) return;
  xdg_wm_base_add_listener(c.shell, &kShell, &c);
  wl_seat_add_listener(c.seat, &kSeat, &c);
  c.surface = wl_compositor_create_surface(c.compositor);
  c.xdgSurface = xdg_wm_base_get_xdg_surface(c.shell, c.surface);
  xdg_surface_add_listener(c.xdgSurface, &kXdgSurface, &c);
  c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
  xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
  xdg_toplevel_set_title(c.toplevel, "zv test window");
  xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
  wl_surface_commit(c.surface);
  thread_ = std::thread([&c] {
    while (!c.stop && c.connection->dispatchFor(20)) {
      if (c.shown && c.wanted != c.colour) {
        c.colour = c.wanted;
        c.paint();
        wl_display_flush(c.connection->display());
      }
    }
  });
}

WaylandTestWindow::~WaylandTestWindow() {
  client_->stop = true;
  if (thread_.joinable()) thread_.join();
  auto& c = *client_;
  if (c.frame) wl_callback_destroy(c.frame);
  if (c.toplevel) xdg_toplevel_destroy(c.toplevel);
  if (c.xdgSurface) xdg_surface_destroy(c.xdgSurface);
  if (c.surface) wl_surface_destroy(c.surface);
  c.buffer.reset();
  if (c.pointer) wl_pointer_destroy(c.pointer);
  if (c.keyboard) wl_keyboard_destroy(c.keyboard);
  if (c.seat) wl_seat_destroy(c.seat);
  if (c.shell) xdg_wm_base_destroy(c.shell);
  if (c.compositor) wl_compositor_destroy(c.compositor);
}

bool WaylandTestWindow::shown() const { return client_->shown; }
void WaylandTestWindow::setColour(std::uint32_t colour) { client_->wanted = colour; }
bool WaylandTestWindow::focused() const { return client_->focused; }

std::vector<WaylandInput> WaylandTestWindow::events() const {
  std::lock_guard lock(client_->mutex);
  return client_->events;
}

}  // namespace zv::app::platform::testing
