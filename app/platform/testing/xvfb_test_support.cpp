#include "app/platform/testing/xvfb_test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <xcb/xcb.h>

namespace zv::app::platform::testing {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t a = reply ? reply->atom : 0;
  free(reply);
  return a;
}

// The pid written in the lock file of display number n ("/tmp/.X<n>-lock"), 0 when there is none.
pid_t lockHolder(int n) {
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  long pid = 0;
  return lock >> pid ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

bool waitFor(const std::function<bool()>& pred, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool setMonitor(const std::string& display, const std::string& name, const std::string& geometry,
                const std::string& outputs) {
  ChildProcess xrandr({"/usr/bin/xrandr", "--setmonitor", name, geometry, outputs}, {"DISPLAY=" + display});
  return xrandr.started() && waitFor([&] { return !xrandr.running(); });
}

XvfbServer::XvfbServer(int width, int height) {
  // The number is claimed through the server's lock file in /tmp, which every network namespace shares.
  // -displayfd takes no lock and finds a number free only among the abstract sockets of its own namespace: two
  // namespaces could both take :0, and a client in a third one (xdotool from the lab's middle, a host's node),
  // which reaches the server through the socket file in /tmp, would land on whichever server bound it last. The
  // numbers start high, apart from the low ones that servers choosing for themselves take.
  constexpr int kFirst = 300;
  constexpr int kCount = 600;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int i = 0; i < kCount; ++i) {
    const int number = kFirst + (getpid() + i) % kCount;
    // Appended, not ":" + a temporary: g++ 12 takes that insert for a possible overlap (-Wrestrict).
    const std::string display = std::string(":").append(std::to_string(number));
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", screen, "+extension", "Composite",
                                 "+extension", "RANDR", "-nolisten", "tcp", "-noreset"});
    if (!process->started()) return;
    // Up once it holds the lock and takes a connection; ended at once when another server holds the number.
    // Until our server has exited, a probe may reach the one that holds the number: the lock says whose it is.
    bool up = false;
    const bool settled = waitFor([&] {
      if (!process->running()) return true;
      if (lockHolder(number) != process->pid()) return false;
      xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
      up = xcb_connection_has_error(probe) == 0;
      xcb_disconnect(probe);
      return up;
    });
    if (!settled) return;
    if (up && process->running()) {
      process_ = std::move(process);
      display_ = display;
      return;
    }
  }
}

OpenboxManager::OpenboxManager(const std::string& display) {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                            std::vector<std::string>{"DISPLAY=" + display});
  if (!process_->started()) return;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t clients = atom(c, "_NET_CLIENT_LIST");
  const auto listed = [&](xcb_window_t id) {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool found = false;
    if (reply) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      const int n = xcb_get_property_value_length(reply) / 4;
      found = std::find(ids, ids + n, id) != ids + n;
    }
    free(reply);
    return found;
  };
  // Openbox announces itself before it takes windows: ready once a probe window shows in its client list, and
  // once it has let the probe go. The probe's id comes back with the next client's first window, which openbox,
  // still holding the probe's record, would take for the probe and size as it.
  xcb_window_t probeId = 0;
  ready_ = waitFor([&] {
    PatternWindow probe(display, 0, 0, 16, 16, true, "zv probe");
    probeId = probe.id();
    return waitFor([&] { return listed(probeId); }, 1000);
  });
  ready_ = ready_ && waitFor([&] { return !listed(probeId); });
  xcb_disconnect(c);
}

PatternWindow::PatternWindow(const std::string& display, int x, int y, int width, int height, bool managed,
                             const std::string& title, std::uint32_t pid)
    : width_(width), height_(height) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t values[] = {screen->black_pixel, managed ? 0u : 1u};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(connection_, "_NET_WM_NAME"),
                      atom(connection_, "UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
  const char wmClass[] = "zvpattern\0ZvPattern";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wmClass, wmClass);
  const std::uint32_t ownerPid = pid ? pid : static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(connection_, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &ownerPid);
  window_ = window;
  paint(0);
  xcb_map_window(connection_, window);
  xcb_flush(connection_);
}

PatternWindow::~PatternWindow() {
  if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
  if (window_) xcb_destroy_window(connection_, window_);
  if (connection_) {
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
}

std::uint32_t PatternWindow::colourAt(int x) const {
  const int bar = std::clamp(((x - shift_) % width_ + width_) % width_ * 8 / width_, 0, 7);
  return kBars[bar];
}

void PatternWindow::paint(int shift) {
  if (!window_) return;
  shift_ = shift;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
  pixmap_ = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, screen->root_depth, pixmap_, window_, static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_));
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap_, 0, nullptr);
  // Column by column in runs of one colour.
  int start = 0;
  while (start < width_) {
    const std::uint32_t colour = colourAt(start);
    int end = start;
    while (end < width_ && colourAt(end) == colour) ++end;
    xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(start), 0, static_cast<std::uint16_t>(end - start),
                               static_cast<std::uint16_t>(height_)};
    xcb_poly_fill_rectangle(connection_, pixmap_, gc, 1, &rect);
    start = end;
  }
  xcb_free_gc(connection_, gc);
  xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXMAP, &pixmap_);
  xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
  // A round trip, so that the picture is on the screen when paint() returns.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void PatternWindow::resize(int width, int height) {
  if (!window_) return;
  width_ = width;
  height_ = height;
  const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  paint(shift_);
}

}  // namespace zv::app::platform::testing
