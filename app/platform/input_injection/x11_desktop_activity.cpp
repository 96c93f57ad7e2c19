#include "app/platform/input_injection/x11_desktop_activity.hpp"

#include <sys/socket.h>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

bool hasCursorImages(xcb_connection_t* c) {
  auto* version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
  const bool ok = version && version->major_version >= 1;
  std::free(version);
  return ok;
}

// A connection that receives the raw motion of every pointer; none without XInput 2.
xcb_connection_t* openRawMotion(const std::string& display) {
  auto connection = connectToDisplay(display);
  if (!connection) return nullptr;
  xcb_connection_t* c = *connection;
  auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
  const bool xi2 = version && version->major_version >= 2;
  std::free(version);
  if (!xi2) {
    xcb_disconnect(c);
    return nullptr;
  }
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t mask;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, static_cast<std::uint32_t>(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)};
  xcb_input_xi_select_events(c, rootOf(c), 1, &mask.head);
  xcb_flush(c);
  return c;
}

}  // namespace

std::expected<std::unique_ptr<X11DesktopActivity>, std::string> X11DesktopActivity::open(const std::string& display) {
  auto connection = connectToDisplay(display);
  if (!connection) return std::unexpected(connection.error());
  const bool images = hasCursorImages(*connection);
  return std::unique_ptr<X11DesktopActivity>(new X11DesktopActivity(*connection, openRawMotion(display), images));
}

X11DesktopActivity::X11DesktopActivity(xcb_connection_t* requests, xcb_connection_t* motion, bool cursorImages)
    : connection_(requests), motionConnection_(motion), cursorImages_(cursorImages) {
  if (motionConnection_) reader_ = std::thread([this] { readMotion(); });
}

X11DesktopActivity::~X11DesktopActivity() {
  if (motionConnection_) {
    // The reader's wait ends when its socket closes.
    ::shutdown(xcb_get_file_descriptor(motionConnection_), SHUT_RDWR);
    reader_.join();
    xcb_disconnect(motionConnection_);
  }
  xcb_disconnect(connection_);
}

void X11DesktopActivity::readMotion() {
  // Only a count is kept: however long nobody asks, nothing piles up.
  while (xcb_generic_event_t* event = xcb_wait_for_event(motionConnection_)) {
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC &&
        reinterpret_cast<xcb_ge_generic_event_t*>(event)->event_type == XCB_INPUT_RAW_MOTION) {
      motions_.fetch_add(1, std::memory_order_relaxed);
    }
    std::free(event);
  }
}

void X11DesktopActivity::declareUserActivity() {
  std::lock_guard guard(lock_);
  xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
  xcb_flush(connection_);
}

bool X11DesktopActivity::cursorBlank() {
  if (!cursorImages_) return false;
  auto* image = xcb_xfixes_get_cursor_image_reply(connection_, xcb_xfixes_get_cursor_image(connection_), nullptr);
  if (!image) return false;
  // Premultiplied ARGB: a cursor without a single pixel of any opacity shows nothing.
  const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
  const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image);
  bool blank = true;
  for (int i = 0; i < count && blank; ++i) blank = (pixels[i] >> 24) == 0;
  std::free(image);
  return blank;
}

std::optional<std::pair<int, int>> X11DesktopActivity::pointerPosition() {
  auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, rootOf(connection_)), nullptr);
  if (!reply) return std::nullopt;
  const std::pair<int, int> at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

bool X11DesktopActivity::pointerHeldElsewhere() {
  std::lock_guard guard(lock_);
  const std::uint64_t motions = motions_.load(std::memory_order_relaxed);
  const bool moved = motions != seenMotions_;
  seenMotions_ = motions;
  const auto at = pointerPosition();
  return looks_.look(cursorBlank(), moved, at);
}

}  // namespace zv::app::platform
