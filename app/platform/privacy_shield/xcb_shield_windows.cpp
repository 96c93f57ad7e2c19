#include "app/platform/privacy_shield/xcb_shield_windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "app/platform/privacy_shield/privacy_cover.hpp"
#include "app/platform/screen_capture/xcb_grabber.hpp"
#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

const xcb_screen_t* screenOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

std::vector<CaptureRect> monitorsOf(xcb_connection_t* c) {
  std::vector<CaptureRect> frames;
  if (auto displays = queryDisplays(c)) {
    for (const auto& d : *displays) frames.push_back(d.frame);
  }
  return frames;
}

}  // namespace

std::expected<std::unique_ptr<XcbShieldWindows>, std::string> XcbShieldWindows::open(const std::string& display) {
  auto connection = connectToDisplay(display);
  if (!connection) return std::unexpected(connection.error());
  const auto* shape = xcb_get_extension_data(*connection, &xcb_shape_id);
  if (!shape || !shape->present) {
    xcb_disconnect(*connection);
    return std::unexpected("the X server has no Shape extension");
  }
  return std::unique_ptr<XcbShieldWindows>(new XcbShieldWindows(*connection));
}

XcbShieldWindows::XcbShieldWindows(xcb_connection_t* connection) : connection_(connection) {
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, screenOf(connection_)->root, 0, nullptr);
  clock_.setInterval(1000);
  QObject::connect(&clock_, &QTimer::timeout, this, [this] { tick(); });
}

XcbShieldWindows::~XcbShieldWindows() {
  closeAll();
  xcb_free_gc(connection_, gc_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

XcbShieldWindows::Cover XcbShieldWindows::openCover(const CaptureRect& frame) {
  xcb_connection_t* c = connection_;
  const xcb_screen_t* screen = screenOf(c);
  Cover cover{xcb_generate_id(c), xcb_generate_id(c), frame};
  const auto w = static_cast<std::uint16_t>(frame.width), h = static_cast<std::uint16_t>(frame.height);
  xcb_create_pixmap(c, screen->root_depth, cover.pixmap, screen->root, w, h);
  paint(cover);
  // The server repaints from the background pixmap itself: no expose handling, nothing shows through.
  const std::uint32_t values[] = {cover.pixmap, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover.window, screen->root, static_cast<std::int16_t>(frame.x),
                    static_cast<std::int16_t>(frame.y), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  // No input region: clicks, local or injected, fall through to the window beneath.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, cover.window, 0, 0, 0,
                       nullptr);
  const char name[] = "ZVRemote privacy shield";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, cover.window, xcbAtom(c, "_NET_WM_NAME"), xcbAtom(c, "UTF8_STRING"),
                      8, sizeof name - 1, name);
  xcb_map_window(c, cover.window);
  return cover;
}

void XcbShieldWindows::paint(const Cover& cover) {
  const QImage image = paintCover(cover.frame.width, cover.frame.height, QTime::currentTime());
  // In bands of rows, each well inside the largest request.
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(connection_) * 4u - 64u;
  const int stride = static_cast<int>(image.bytesPerLine());
  const int rows = std::max(1, static_cast<int>(std::min<std::uint32_t>(maxBytes, 4u << 20) / static_cast<std::uint32_t>(stride)));
  for (int y = 0; y < image.height(); y += rows) {
    const int n = std::min(rows, image.height() - y);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, cover.pixmap, gc_, static_cast<std::uint16_t>(image.width()),
                  static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, screenOf(connection_)->root_depth,
                  static_cast<std::uint32_t>(stride * n), image.constScanLine(y));
  }
}

void XcbShieldWindows::destroy(const Cover& cover) {
  xcb_destroy_window(connection_, cover.window);
  xcb_free_pixmap(connection_, cover.pixmap);
}

std::vector<std::uint32_t> XcbShieldWindows::rebuild() {
  const auto old = std::move(covers_);
  covers_.clear();
  monitors_ = monitorsOf(connection_);
  std::vector<std::uint32_t> ids;
  for (const auto& frame : monitors_) {
    covers_.push_back(openCover(frame));
    ids.push_back(covers_.back().window);
  }
  // The new covers are up before the old go.
  xcb_flush(connection_);
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  for (const auto& cover : old) destroy(cover);
  xcb_flush(connection_);
  clock_.start();
  return ids;
}

void XcbShieldWindows::closeAll() {
  clock_.stop();
  for (const auto& cover : covers_) destroy(cover);
  covers_.clear();
  monitors_.clear();
  xcb_flush(connection_);
}

void XcbShieldWindows::tick() {
  if (covers_.empty()) return;
  if (monitorsOf(connection_) != monitors_ && onMonitorsChanged_) {
    onMonitorsChanged_();
    return;
  }
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  for (const auto& cover : covers_) {
    paint(cover);
    xcb_clear_area(connection_, 0, cover.window, 0, 0, 0, 0);
    xcb_configure_window(connection_, cover.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  xcb_flush(connection_);
  // Nobody reads this connection's events; errors of a vanished window are dropped here.
  while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) free(e);
}

}  // namespace zv::app::platform
