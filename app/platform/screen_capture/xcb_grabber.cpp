#include "app/platform/screen_capture/xcb_grabber.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

template <class T>
struct Reply {
  T* p = nullptr;
  xcb_generic_error_t* error = nullptr;
  ~Reply() {
    free(p);
    free(error);
  }
  explicit operator bool() const { return p != nullptr; }
  T* operator->() const { return p; }
};

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

std::expected<std::vector<CaptureDisplay>, std::string> queryDisplays(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  std::vector<CaptureDisplay> displays;
  Reply<xcb_randr_get_monitors_reply_t> monitors;
  monitors.p = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), &monitors.error);
  if (monitors) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.p); it.rem; xcb_randr_monitor_info_next(&it)) {
      CaptureDisplay d;
      d.displayId = it.data->name;
      d.frame = {it.data->x, it.data->y, it.data->width, it.data->height};
      d.primary = it.data->primary != 0;
      Reply<xcb_get_atom_name_reply_t> name;
      name.p = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), &name.error);
      if (name) d.name.assign(xcb_get_atom_name_name(name.p), xcb_get_atom_name_name_length(name.p));
      if (d.frame.width > 0 && d.frame.height > 0) displays.push_back(d);
    }
  }
  // The main display is the primary monitor, else the first.
  if (!displays.empty() && std::none_of(displays.begin(), displays.end(), [](auto& d) { return d.primary; }))
    displays.front().primary = true;
  if (displays.empty()) {
    // No monitors (or no RandR 1.5): the whole screen is the one display.
    displays.push_back({1, {0, 0, screen->width_in_pixels, screen->height_in_pixels}, "screen", true});
  }
  return displays;
}

std::vector<CaptureWindow> queryWindows(xcb_connection_t* c, bool onScreenOnly) {
  const xcb_window_t root = rootOf(c);
  std::vector<std::uint32_t> ids = xcbValues(c, root, xcbAtom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 4096);
  if (ids.empty()) ids = xcbValues(c, root, xcbAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
  if (ids.empty()) {
    // Without a window manager: the top-level windows.
    Reply<xcb_query_tree_reply_t> tree;
    tree.p = xcb_query_tree_reply(c, xcb_query_tree(c, root), &tree.error);
    if (tree) ids.assign(xcb_query_tree_children(tree.p), xcb_query_tree_children(tree.p) + xcb_query_tree_children_length(tree.p));
  }
  const xcb_atom_t netName = xcbAtom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = xcbAtom(c, "UTF8_STRING");
  const xcb_atom_t netPid = xcbAtom(c, "_NET_WM_PID");
  std::vector<CaptureWindow> windows;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {  // stacking order is bottom first
    const xcb_window_t w = *it;
    Reply<xcb_get_window_attributes_reply_t> attributes;
    attributes.p = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &attributes.error);
    Reply<xcb_get_geometry_reply_t> geometry;
    geometry.p = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), &geometry.error);
    Reply<xcb_translate_coordinates_reply_t> origin;
    origin.p = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), &origin.error);
    if (!attributes || !geometry || !origin || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    CaptureWindow info;
    info.windowId = w;
    info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (onScreenOnly && !info.onScreen) continue;
    info.frame = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    auto title = xcbBytes(c, w, netName, utf8);
    if (title.empty()) title = xcbBytes(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    info.title.assign(title.begin(), title.end());
    const auto wmClass = xcbBytes(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // "instance\0class\0": the class names the application.
    const auto split = std::find(wmClass.begin(), wmClass.end(), 0);
    if (split != wmClass.end()) info.ownerName.assign(split + 1, std::find(split + 1, wmClass.end(), 0));
    const auto pid = xcbBytes(c, w, netPid, XCB_ATOM_CARDINAL, 1);
    if (pid.size() == 4) std::memcpy(&info.pid, pid.data(), 4);
    windows.push_back(std::move(info));
  }
  return windows;
}

std::expected<std::unique_ptr<XcbGrabber>, std::string> XcbGrabber::open(const std::string& display,
                                                                         const CaptureFilter& filter) {
  auto connection = connectToDisplay(display);
  if (!connection) return std::unexpected(connection.error());
  std::unique_ptr<XcbGrabber> g(new XcbGrabber);
  g->connection_ = *connection;
  xcb_connection_t* c = g->connection_;
  g->root_ = rootOf(c);
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  bool thirtyTwoBits = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == screen->root_depth && it.data->bits_per_pixel == 32) thirtyTwoBits = true;
  if (screen->root_depth != 24 || !thirtyTwoBits || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return std::unexpected("the X screen is not 24-bit colour in 32-bit pixels");
  const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (!shm || !shm->present) return std::unexpected("the X server has no MIT-SHM");
  g->filter_ = filter;

  if (const auto* window = std::get_if<WindowFilter>(&filter)) {
    const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (!composite || !composite->present) return std::unexpected("the X server has no Composite extension");
    g->isWindow_ = true;
    g->windowId_ = window->windowId;
    Reply<xcb_get_geometry_reply_t> geometry;
    geometry.p = xcb_get_geometry_reply(c, xcb_get_geometry(c, window->windowId), &geometry.error);
    if (!geometry) return std::unexpected("no such window");
    // The server keeps the window's pixels off screen while we read them; automatic, so it still shows.
    xcb_composite_redirect_window(c, window->windowId, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    g->region_ = {0, 0, geometry->width, geometry->height};
  } else {
    const auto& display = std::get<DisplayFilter>(filter);
    if (!display.excludedWindowIds.empty()) {
      auto composer = DesktopComposer::open(c, display.excludedWindowIds);
      if (!composer) return std::unexpected(composer.error());
      g->composer_ = std::move(*composer);
    }
    auto displays = queryDisplays(c);
    if (!displays) return std::unexpected(displays.error());
    const auto found = std::find_if(displays->begin(), displays->end(),
                                    [&](const CaptureDisplay& d) { return d.displayId == display.displayId; });
    if (found == displays->end()) return std::unexpected("no such display");
    g->region_ = found->frame;
  }
  if (auto segment = g->ensureSegment(g->region_.width, g->region_.height); !segment)
    return std::unexpected(segment.error());
  // Without XDamage every grab reads everything.
  const auto* damage = xcb_get_extension_data(c, &xcb_damage_id);
  const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (damage && damage->present && fixes && fixes->present) {
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    g->damage_ = xcb_generate_id(c);
    g->damageNotify_ = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    // Non-empty: one event when something changes after a subtract, which keeps the event queue short.
    xcb_damage_create(c, g->damage_, g->isWindow_ ? g->windowId_ : g->root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    g->damageRegion_ = xcb_generate_id(c);
    xcb_xfixes_create_region(c, g->damageRegion_, 0, nullptr);
  }
  return g;
}

XcbGrabber::~XcbGrabber() {
  if (connection_) {
    if (damage_) xcb_damage_destroy(connection_, damage_);
    if (damageRegion_) xcb_xfixes_destroy_region(connection_, damageRegion_);
    if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
    if (isWindow_) xcb_composite_unredirect_window(connection_, windowId_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    composer_.reset();
    releaseSegment();
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
}

void XcbGrabber::releaseSegment() {
  if (segment_) xcb_shm_detach(connection_, segment_);
  if (shared_) shmdt(shared_);
  segment_ = 0;
  shared_ = nullptr;
  sharedSize_ = 0;
}

std::expected<void, std::string> XcbGrabber::ensureSegment(int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  if (shared_ && sharedSize_ >= size) return {};
  releaseSegment();
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return std::unexpected("no shared memory segment");
  void* mapped = shmat(id, nullptr, 0);
  if (mapped == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return std::unexpected("cannot map the shared memory segment");
  }
  segment_ = xcb_generate_id(connection_);
  xcb_generic_error_t* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, 0));
  // Marked for removal at once: it goes when both sides have detached, also when we crash.
  shmctl(id, IPC_RMID, nullptr);
  shared_ = static_cast<std::uint8_t*>(mapped);
  sharedSize_ = size;
  markAllChanged();
  if (error) {
    free(error);
    xcb_shm_detach(connection_, segment_);
    segment_ = 0;
    releaseSegment();
    return std::unexpected("the X server cannot attach the shared memory (is it on another machine?)");
  }
  return {};
}

std::expected<bool, std::string> XcbGrabber::nameWindowPixmap(int width, int height) {
  if (pixmap_ && region_.width == width && region_.height == height) return true;
  if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
  pixmap_ = xcb_generate_id(connection_);
  xcb_generic_error_t* error =
      xcb_request_check(connection_, xcb_composite_name_window_pixmap_checked(connection_, windowId_, pixmap_));
  if (error) {
    free(error);
    pixmap_ = 0;
    return false;  // not mapped now
  }
  region_ = {0, 0, width, height};
  markAllChanged();
  if (auto segment = ensureSegment(width, height); !segment) return std::unexpected(segment.error());
  return true;
}

void XcbGrabber::markAllChanged() {
  allChanged_ = true;
  hasPixels_ = false;
}

int XcbGrabber::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

bool XcbGrabber::changeNoticed() {
  bool noticed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    noticed = noticed || (damage_ && (event->response_type & 0x7f) == damageNotify_);
    free(event);
  }
  return noticed;
}

std::vector<CaptureRect> XcbGrabber::takeDamage() {
  // The notices only say that something changed; what changed is fetched below.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
  xcb_damage_subtract(connection_, damage_, XCB_NONE, damageRegion_);
  Reply<xcb_xfixes_fetch_region_reply_t> region;
  region.p = xcb_xfixes_fetch_region_reply(connection_, xcb_xfixes_fetch_region(connection_, damageRegion_), &region.error);
  std::vector<CaptureRect> rects;
  if (!region) return {{region_.x, region_.y, region_.width, region_.height}};  // unknown: all of it
  const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region.p);
  for (int i = 0, n = xcb_xfixes_fetch_region_rectangles_length(region.p); i < n; ++i)
    rects.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  return rects;
}

std::expected<XcbGrabber::Grab, std::string> XcbGrabber::grab() {
  if (xcb_connection_has_error(connection_)) return std::unexpected("the connection to the X server was lost");
  xcb_drawable_t drawable = root_;
  if (isWindow_) {
    Reply<xcb_get_geometry_reply_t> geometry;
    geometry.p = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, windowId_), &geometry.error);
    if (!geometry) return std::unexpected("the window went away");
    auto named = nameWindowPixmap(geometry->width, geometry->height);
    if (!named) return std::unexpected(named.error());
    if (!*named) return Grab::Unavailable;
    drawable = pixmap_;
  } else if (composer_) {
    auto composed = composer_->compose();
    if (!composed) return std::unexpected(composed.error());
    drawable = *composed;
  }
  // Damage is taken before the read, so a change during the read shows up in the next grab.
  std::vector<RowBand> bands;
  if (damage_) {
    const auto damage = takeDamage();
    // A window's damage is in its own coordinates, as its region is.
    bands = damagedBands(damage, region_);
  }
  // The composed picture is drawn anew each grab, so the root's damage does not describe it.
  if (allChanged_ || !damage_ || composer_) bands = {{0, region_.height}};
  if (bands.empty()) return Grab::Unchanged;
  const auto stride = static_cast<std::uint32_t>(region_.width) * 4;
  // All reads go out before the first answer is awaited.
  std::vector<xcb_shm_get_image_cookie_t> cookies;
  for (const auto& band : bands) {
    cookies.push_back(xcb_shm_get_image(
        connection_, drawable, static_cast<std::int16_t>(region_.x), static_cast<std::int16_t>(region_.y + band.top),
        static_cast<std::uint16_t>(region_.width), static_cast<std::uint16_t>(band.rows()), ~0u,
        XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, static_cast<std::uint32_t>(band.top) * stride));
  }
  bool refused = false;
  for (const auto cookie : cookies) {
    Reply<xcb_shm_get_image_reply_t> image;
    image.p = xcb_shm_get_image_reply(connection_, cookie, &image.error);
    refused = refused || !image;
  }
  if (refused) {
    markAllChanged();
    if (isWindow_) {
      // An unmapped or just resized window: its pixmap is stale; name it again on the next grab.
      if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
      pixmap_ = 0;
      return Grab::Unavailable;
    }
    return std::unexpected("the X server refused to read the screen");
  }
  const bool everything = bands.size() == 1 && bands[0] == RowBand{0, region_.height};
  picture_.changed(bands, everything || !hasPixels_);
  hasPixels_ = true;
  allChanged_ = false;
  return Grab::Changed;
}

PictureBuffer XcbGrabber::convert(int width, int height) {
  if (!hasPixels_) return nullptr;
  return picture_.convert(shared_, region_.width, region_.height, region_.width * 4, width, height);
}

}  // namespace zv::app::platform
