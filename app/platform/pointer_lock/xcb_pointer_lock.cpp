#include <cstdlib>
#include <memory>

#include <QSocketNotifier>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "app/platform/pointer_lock/pointer_lock.hpp"
#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

double fixed3232(xcb_input_fp3232_t v) { return v.integral + v.frac / 4294967296.0; }

class XcbPointerLock final : public PointerLock {
 public:
  explicit XcbPointerLock(xcb_connection_t* c) : c_(c), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {
    xcb_discard_reply(c_, xcb_xfixes_query_version(c_, 4, 0).sequence);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  }
  ~XcbPointerLock() override {
    release();
    notifier_.reset();
    xcb_disconnect(c_);
  }

  bool engage(std::uint32_t window) override {
    if (window_ != 0) release();
    auto* grab = xcb_grab_pointer_reply(
        c_, xcb_grab_pointer(c_, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, window, XCB_NONE,
                             XCB_CURRENT_TIME),
        nullptr);
    const bool ok = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(grab);
    if (!ok) return false;
    window_ = window;
    xcb_xfixes_hide_cursor(c_, window_);
    selectRawMotion(true);
    xcb_flush(c_);
    return true;
  }

  void release() override {
    if (window_ == 0) return;
    selectRawMotion(false);
    xcb_xfixes_show_cursor(c_, window_);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    window_ = 0;
  }

  bool engaged() const override { return window_ != 0; }
  void setOnMotion(std::function<void(double, double)> handler) override { onMotion_ = std::move(handler); }

 private:
  void selectRawMotion(bool on) {
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? static_cast<std::uint32_t>(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u};
    xcb_input_xi_select_events(c_, root_, 1, &mask.head);
  }

  void drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (ge->event_type == XCB_INPUT_RAW_MOTION && window_ != 0) handleRaw(reinterpret_cast<xcb_input_raw_motion_event_t*>(event));
      }
      std::free(event);
    }
  }

  void handleRaw(xcb_input_raw_motion_event_t* raw) {
    // Valuators 0 and 1 are x and y; only those set in the mask carry a value, in order.
    const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(
        reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw));
    const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues_raw(
        reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw));
    const int len = xcb_input_raw_button_press_axisvalues_raw_length(
        reinterpret_cast<xcb_input_raw_button_press_event_t*>(raw));
    double d[2] = {0, 0};
    int next = 0;
    for (int axis = 0; axis < 2 && raw->valuators_len > 0; ++axis) {
      if ((mask[0] & (1u << axis)) == 0) continue;
      if (next >= len) break;
      d[axis] = fixed3232(values[next++]);
    }
    if ((d[0] != 0 || d[1] != 0) && onMotion_) onMotion_(d[0], d[1]);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_window_t window_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(double, double)> onMotion_;
};

}  // namespace

std::unique_ptr<PointerLock> makeXcbPointerLock() {
  auto c = connectToDisplay({});
  if (!c) return nullptr;
  auto* version = xcb_input_xi_query_version_reply(*c, xcb_input_xi_query_version(*c, 2, 2), nullptr);
  const bool xi2 = version && version->major_version >= 2;
  std::free(version);
  if (!xi2) {
    xcb_disconnect(*c);
    return nullptr;
  }
  return std::make_unique<XcbPointerLock>(*c);
}

}  // namespace zv::app::platform
