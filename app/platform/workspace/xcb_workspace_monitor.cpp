#include "app/platform/workspace/xcb_workspace_monitor.hpp"

#include <poll.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  const auto values = xcbValues(c, w, name, type);
  if (values.empty()) return std::nullopt;
  return values.front();
}

}  // namespace

std::expected<std::unique_ptr<XcbWorkspaceMonitor>, std::string> XcbWorkspaceMonitor::open(const std::string& display) {
  const auto events = connectToDisplay(display);
  if (!events) return std::unexpected(events.error());
  const auto queries = connectToDisplay(display);
  if (!queries) {
    xcb_disconnect(*events);
    return std::unexpected(queries.error());
  }
  return std::unique_ptr<XcbWorkspaceMonitor>(new XcbWorkspaceMonitor(*events, *queries));
}

XcbWorkspaceMonitor::XcbWorkspaceMonitor(xcb_connection_t* events, xcb_connection_t* queries)
    : events_(events), queries_(queries) {
  root_ = xcb_setup_roots_iterator(xcb_get_setup(events_)).data->root;
  activeAtom_ = xcbAtom(events_, "_NET_ACTIVE_WINDOW");
  desktopAtom_ = xcbAtom(events_, "_NET_CURRENT_DESKTOP");
  pidAtom_ = xcbAtom(events_, "_NET_WM_PID");
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(events_, root_, XCB_CW_EVENT_MASK, &mask);
  if (const auto* ext = xcb_get_extension_data(events_, &xcb_randr_id); ext && ext->present) {
    randrEvent_ = ext->first_event;
    xcb_randr_select_input(events_, root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
  }
  xcb_flush(events_);
}

XcbWorkspaceMonitor::~XcbWorkspaceMonitor() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  xcb_disconnect(events_);
  xcb_disconnect(queries_);
}

void XcbWorkspaceMonitor::start(WorkspaceHandlers handlers) {
  if (thread_.joinable()) return;
  handlers_ = std::move(handlers);
  thread_ = std::thread([this] { run(); });
}

std::int32_t XcbWorkspaceMonitor::activePid(xcb_connection_t* c) {
  const auto window = cardinal(c, root_, activeAtom_, XCB_ATOM_WINDOW);
  if (!window || *window == 0) return 0;
  return static_cast<std::int32_t>(cardinal(c, *window, pidAtom_, XCB_ATOM_CARDINAL).value_or(0));
}

std::int32_t XcbWorkspaceMonitor::frontmostPid() {
  std::lock_guard lock(queryLock_);
  return activePid(queries_);
}

void XcbWorkspaceMonitor::run() {
  pthread_setname_np(pthread_self(), "zv-workspace");
  pollfd pfd{xcb_get_file_descriptor(events_), POLLIN, 0};
  std::uint32_t lastActive = 0;
  while (!stop_) {
    xcb_generic_event_t* ev = xcb_poll_for_event(events_);
    if (!ev) {
      if (xcb_connection_has_error(events_)) return;
      poll(&pfd, 1, 50);
      continue;
    }
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
      const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      if (p->atom == activeAtom_) {
        // The window manager rewrites the property on focus changes within one window too.
        const std::uint32_t active = cardinal(events_, root_, activeAtom_, XCB_ATOM_WINDOW).value_or(0);
        if (active != 0 && active != lastActive && handlers_.onActiveApplicationChanged) {
          lastActive = active;
          handlers_.onActiveApplicationChanged(activePid(events_));
        }
      } else if (p->atom == desktopAtom_ && handlers_.onDesktopChanged) {
        handlers_.onDesktopChanged();
      }
    } else if (randrEvent_ != 0 && type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY && handlers_.onScreenChanged) {
      handlers_.onScreenChanged();
    }
    free(ev);
  }
}

}  // namespace zv::app::platform
