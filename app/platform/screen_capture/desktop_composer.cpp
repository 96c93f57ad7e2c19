#include "app/platform/screen_capture/desktop_composer.hpp"

#include <cstdlib>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

namespace zv::app::platform {
namespace {

template <class T>
struct Owned {
  T* p = nullptr;
  ~Owned() { free(p); }
  explicit operator bool() const { return p != nullptr; }
  T* operator->() const { return p; }
};

template <class T>
Owned<T> owned(T* p) {
  return Owned<T>{p};
}

}  // namespace

std::expected<std::unique_ptr<DesktopComposer>, std::string> DesktopComposer::open(
    xcb_connection_t* c, const std::vector<std::uint32_t>& leftOut) {
  const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
  const auto* render = xcb_get_extension_data(c, &xcb_render_id);
  if (!composite || !composite->present) return std::unexpected("the X server has no Composite extension");
  if (!render || !render->present) return std::unexpected("the X server has no Render extension");
  // The version must be asked before the extensions answer anything else.
  free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));

  std::unique_ptr<DesktopComposer> d(new DesktopComposer);
  d->connection_ = c;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  d->root_ = screen->root;
  d->rootVisual_ = screen->root_visual;
  d->leftOut_.insert(leftOut.begin(), leftOut.end());

  auto formats = owned(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!formats) return std::unexpected("the X server has no picture formats");
  for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.p); s.rem; xcb_render_pictscreen_next(&s)) {
    for (auto depth = xcb_render_pictscreen_depths_iterator(s.data); depth.rem; xcb_render_pictdepth_next(&depth)) {
      for (auto v = xcb_render_pictdepth_visuals_iterator(depth.data); v.rem; xcb_render_pictvisual_next(&v)) {
        d->formats_[v.data->visual] = v.data->format;
        if (v.data->visual == d->rootVisual_) d->rootFormat_ = v.data->format;
      }
    }
  }
  if (!d->rootFormat_) return std::unexpected("the X server has no picture format for the root window");
  // Automatic: the server still shows the windows; the redirection ends with this connection.
  xcb_composite_redirect_subwindows(c, d->root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  return d;
}

DesktopComposer::~DesktopComposer() {
  if (targetPicture_) xcb_render_free_picture(connection_, targetPicture_);
  if (target_) xcb_free_pixmap(connection_, target_);
  xcb_flush(connection_);
}

std::expected<void, std::string> DesktopComposer::ensureTarget(int width, int height) {
  if (target_ && width == width_ && height == height_) return {};
  if (targetPicture_) xcb_render_free_picture(connection_, targetPicture_);
  if (target_) xcb_free_pixmap(connection_, target_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  target_ = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, screen->root_depth, target_, root_, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  targetPicture_ = xcb_generate_id(connection_);
  xcb_render_create_picture(connection_, targetPicture_, target_, rootFormat_, 0, nullptr);
  width_ = width;
  height_ = height;
  return {};
}

std::expected<std::uint32_t, std::string> DesktopComposer::compose() {
  xcb_connection_t* c = connection_;
  // A window that went away between the questions and the drawing answers with an error; nobody reads them.
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
  auto rootGeometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr));
  auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
  if (!rootGeometry || !tree) return std::unexpected("the connection to the X server was lost");
  if (auto target = ensureTarget(rootGeometry->width, rootGeometry->height); !target) return std::unexpected(target.error());

  // Where no window is: black, as the bare screen.
  const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
  xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, targetPicture_, {0, 0, 0, 0xffff}, 1, &whole);

  // All questions first, then the answers: one round trip for the whole stack.
  const xcb_window_t* children = xcb_query_tree_children(tree.p);
  const int count = xcb_query_tree_children_length(tree.p);
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  for (int i = 0; i < count; ++i) {
    attributeCookies.push_back(xcb_get_window_attributes(c, children[i]));
    geometryCookies.push_back(xcb_get_geometry(c, children[i]));
  }
  for (int i = 0; i < count; ++i) {  // bottom first
    auto attributes = owned(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
    auto geometry = owned(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
    if (!attributes || !geometry || leftOut_.contains(children[i])) continue;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    const auto format = formats_.find(attributes->visual);
    if (format == formats_.end() || !format->second) continue;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, children[i], pixmap);
    xcb_render_create_picture(c, picture, pixmap, format->second, 0, nullptr);
    const int border = geometry->border_width;
    // A window with an alpha channel is drawn over what lies beneath it; any other replaces it.
    const std::uint8_t op = geometry->depth == 32 ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
    xcb_render_composite(c, op, picture, XCB_NONE, targetPicture_, 0, 0, 0, 0, geometry->x, geometry->y,
                         static_cast<std::uint16_t>(geometry->width + 2 * border),
                         static_cast<std::uint16_t>(geometry->height + 2 * border));
    xcb_render_free_picture(c, picture);
    xcb_free_pixmap(c, pixmap);
  }
  return target_;
}

}  // namespace zv::app::platform
