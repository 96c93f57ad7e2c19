#include "app/platform/workspace/xcb_window_control.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

#include "app/platform/screen_capture/xcb_grabber.hpp"
#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

// _NET_MOVERESIZE_WINDOW: static gravity (x and y are the client area's own position), which fields are set,
// and a pager as the source, which the window manager follows whatever application is active.
constexpr std::uint32_t kStaticGravity = 10;
constexpr std::uint32_t kMoveFlags = kStaticGravity | 1u << 8 | 1u << 9 | 2u << 12;
constexpr std::uint32_t kResizeFlags = kStaticGravity | 1u << 10 | 1u << 11 | 2u << 12;
constexpr std::uint32_t kPagerSource = 2;
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;

// How long a move or resize is watched for: the window manager answers within a few milliseconds; one that
// changed the window and then held still for a while has done all it will.
constexpr auto kFrameWait = std::chrono::milliseconds(300);
constexpr auto kFrameSettled = std::chrono::milliseconds(60);
constexpr auto kFramePoll = std::chrono::milliseconds(5);

bool near(double a, double b) { return std::abs(a - b) <= 1; }

std::uint32_t pixels(double v) { return static_cast<std::uint32_t>(std::max(1L, std::lround(v))); }

}  // namespace

struct XcbWindowControl::Atoms {
  explicit Atoms(xcb_connection_t* c)
      : active(xcbAtom(c, "_NET_ACTIVE_WINDOW")),
        moveResize(xcbAtom(c, "_NET_MOVERESIZE_WINDOW")),
        state(xcbAtom(c, "_NET_WM_STATE")),
        fullScreen(xcbAtom(c, "_NET_WM_STATE_FULLSCREEN")),
        maxVert(xcbAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT")),
        maxHorz(xcbAtom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")),
        type(xcbAtom(c, "_NET_WM_WINDOW_TYPE")),
        typeDesktop(xcbAtom(c, "_NET_WM_WINDOW_TYPE_DESKTOP")),
        typeDock(xcbAtom(c, "_NET_WM_WINDOW_TYPE_DOCK")),
        typeNotification(xcbAtom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION")),
        auxiliaryTypes{xcbAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG"), xcbAtom(c, "_NET_WM_WINDOW_TYPE_UTILITY"),
                       xcbAtom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), xcbAtom(c, "_NET_WM_WINDOW_TYPE_SPLASH"),
                       xcbAtom(c, "_NET_WM_WINDOW_TYPE_MENU")},
        opacity(xcbAtom(c, "_NET_WM_WINDOW_OPACITY")) {}
  std::uint32_t active, moveResize, state, fullScreen, maxVert, maxHorz, type, typeDesktop, typeDock,
      typeNotification;
  std::uint32_t auxiliaryTypes[5];
  std::uint32_t opacity;
};

std::expected<std::unique_ptr<XcbWindowControl>, std::string> XcbWindowControl::open(const std::string& display) {
  const auto c = connectToDisplay(display);
  if (!c) return std::unexpected(c.error());
  return std::unique_ptr<XcbWindowControl>(new XcbWindowControl(*c));
}

XcbWindowControl::XcbWindowControl(xcb_connection_t* c)
    : c_(c), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), atoms_(std::make_unique<Atoms>(c)) {}

XcbWindowControl::~XcbWindowControl() { xcb_disconnect(c_); }

std::optional<std::vector<DesktopWindow>> XcbWindowControl::windows(bool onScreenOnly) {
  std::lock_guard lock(lock_);
  if (xcb_connection_has_error(c_)) return std::nullopt;
  std::vector<DesktopWindow> out;
  for (const auto& w : queryWindows(c_, onScreenOnly)) {
    DesktopWindow d;
    d.windowId = w.windowId;
    d.pid = w.pid;
    d.ownerName = w.ownerName;
    d.title = w.title;
    d.frame = platform::frameOf(w.frame);
    d.onScreen = w.onScreen;
    const auto types = xcbValues(c_, w.windowId, atoms_->type, XCB_ATOM_ATOM, 8);
    // The desktop is no window of an application.
    if (std::find(types.begin(), types.end(), atoms_->typeDesktop) != types.end()) continue;
    for (const auto t : types) {
      if (t == atoms_->typeDock || t == atoms_->typeNotification) d.appLayer = false;
      if (std::find(std::begin(atoms_->auxiliaryTypes), std::end(atoms_->auxiliaryTypes), t) !=
          std::end(atoms_->auxiliaryTypes))
        d.auxiliary = true;
    }
    if (!xcbValues(c_, w.windowId, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).empty()) d.auxiliary = true;
    if (const auto o = xcbValues(c_, w.windowId, atoms_->opacity, XCB_ATOM_CARDINAL); !o.empty())
      d.opacity = o.front() / 4294967295.0;
    out.push_back(std::move(d));
  }
  return out;
}

std::uint32_t XcbWindowControl::activeWindow() {
  std::lock_guard lock(lock_);
  const auto v = xcbValues(c_, root_, atoms_->active, XCB_ATOM_WINDOW);
  return v.empty() ? 0 : v.front();
}

bool XcbWindowControl::sendToRoot(std::uint32_t windowId, std::uint32_t type, const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = windowId;
  message.type = type;
  std::copy(std::begin(data), std::end(data), message.data.data32);
  const auto cookie = xcb_send_event_checked(
      c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
      reinterpret_cast<const char*>(&message));
  xcb_generic_error_t* error = xcb_request_check(c_, cookie);
  free(error);
  return error == nullptr;
}

std::optional<WindowFrame> XcbWindowControl::frameOf(std::uint32_t windowId) {
  auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, windowId), nullptr);
  auto* origin = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, windowId, root_, 0, 0), nullptr);
  std::optional<WindowFrame> frame;
  if (geometry && origin)
    frame = WindowFrame{double(origin->dst_x), double(origin->dst_y), double(geometry->width), double(geometry->height)};
  free(geometry);
  free(origin);
  return frame;
}

std::optional<WindowFrame> XcbWindowControl::frame(std::uint32_t windowId) {
  std::lock_guard lock(lock_);
  return frameOf(windowId);
}

template <class Reached>
void XcbWindowControl::awaitFrame(std::uint32_t windowId, Reached reached) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = frame(windowId);
  auto lastChange = start;
  bool changed = false;
  while (last && !reached(*last) && Clock::now() - start < kFrameWait &&
         !(changed && Clock::now() - lastChange >= kFrameSettled)) {
    std::this_thread::sleep_for(kFramePoll);
    const auto now = frame(windowId);
    if (now != last) {
      changed = true;
      lastChange = Clock::now();
    }
    last = now;
  }
}

bool XcbWindowControl::move(std::uint32_t windowId, double x, double y) {
  const std::uint32_t data[5] = {kMoveFlags, static_cast<std::uint32_t>(std::lround(x)),
                                 static_cast<std::uint32_t>(std::lround(y)), 0, 0};
  {
    std::lock_guard lock(lock_);
    if (!frameOf(windowId) || !sendToRoot(windowId, atoms_->moveResize, data)) return false;
  }
  awaitFrame(windowId, [&](const WindowFrame& f) { return near(f.x, std::round(x)) && near(f.y, std::round(y)); });
  return true;
}

bool XcbWindowControl::resize(std::uint32_t windowId, double width, double height) {
  const std::uint32_t data[5] = {kResizeFlags, 0, 0, pixels(width), pixels(height)};
  {
    std::lock_guard lock(lock_);
    if (!frameOf(windowId) || !sendToRoot(windowId, atoms_->moveResize, data)) return false;
  }
  awaitFrame(windowId, [&](const WindowFrame& f) {
    return near(f.width, std::round(width)) && near(f.height, std::round(height));
  });
  return true;
}

std::optional<WindowStates> XcbWindowControl::states(std::uint32_t windowId) {
  std::lock_guard lock(lock_);
  if (!frameOf(windowId)) return std::nullopt;
  WindowStates s;
  for (const auto a : xcbValues(c_, windowId, atoms_->state, XCB_ATOM_ATOM, 32)) {
    s.fullScreen |= a == atoms_->fullScreen;
    s.maximizedVert |= a == atoms_->maxVert;
    s.maximizedHorz |= a == atoms_->maxHorz;
  }
  return s;
}

bool XcbWindowControl::setStates(std::uint32_t windowId, WindowStates states) {
  std::lock_guard lock(lock_);
  if (!frameOf(windowId)) return false;
  const std::pair<bool, std::uint32_t> wanted[] = {
      {states.fullScreen, atoms_->fullScreen}, {states.maximizedVert, atoms_->maxVert},
      {states.maximizedHorz, atoms_->maxHorz}};
  bool sent = true;
  for (const auto& [on, atom] : wanted) {
    const std::uint32_t data[5] = {on ? kStateAdd : kStateRemove, atom, 0, kPagerSource, 0};
    sent = sendToRoot(windowId, atoms_->state, data) && sent;
  }
  return sent;
}

bool XcbWindowControl::activate(std::uint32_t windowId) {
  std::lock_guard lock(lock_);
  // No timestamp and no window of ours active: the window manager takes it from a pager at once.
  const std::uint32_t data[5] = {kPagerSource, XCB_CURRENT_TIME, 0, 0, 0};
  return frameOf(windowId) && sendToRoot(windowId, atoms_->active, data);
}

bool XcbWindowControl::processExists(std::int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

}  // namespace zv::app::platform
