// Telling a captured pointer from a menu or a drag, on a real X server: small X clients of ours hold the pointer
// the ways programs do, the pointer is moved through XTest as the viewer's input would move it, and the probe
// answers without taking the pointer itself (a click during the probe still reaches the window under it).
#include "app/platform/input_injection/x11_desktop_activity.hpp"

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::waitFor;

// A window at 300,200 of 640 x 480 that holds the pointer as one kind of program does.
class PointerHolder {
 public:
  enum class Kind {
    menu,          // a popup menu: a pointer grab with an arrow cursor
    game,          // a game: a grab confined to its window, a blank cursor, the pointer warped back to the centre
    hiddenCursor,  // a video: a blank cursor over its window, no grab, the pointer free
  };
  static constexpr int kX = 300, kY = 200, kWidth = 640, kHeight = 480;
  static constexpr int kCentreX = kX + kWidth / 2, kCentreY = kY + kHeight / 2;

  PointerHolder(const std::string& display, Kind kind) : kind_(kind) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const xcb_cursor_t cursor = kind == Kind::menu ? arrowCursor() : blankCursor();
    const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE,
                                    cursor};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, kX, kY, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    if (kind != Kind::hiddenCursor) {
      const bool game = kind != Kind::menu;
      // A menu takes the pointer wherever it is; a game keeps it inside its window.
      waitFor([&] {
        auto* grab = xcb_grab_pointer_reply(
            c_,
            xcb_grab_pointer(c_, game ? 0 : 1, window_, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, game ? window_ : XCB_NONE, cursor,
                             XCB_CURRENT_TIME),
            nullptr);
        grabbed_ = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(grab);
        return grabbed_;
      });
    }
    if (kind == Kind::game) warpToCentre();
    thread_ = std::thread([this] { run(); });
  }
  ~PointerHolder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }
  bool ready() const { return window_ != 0 && (kind_ == Kind::hiddenCursor || grabbed_); }

 private:
  xcb_cursor_t blankCursor() {
    const xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 1, 1);
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_cursor(c_, cursor, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);
    return cursor;
  }
  xcb_cursor_t arrowCursor() {
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    // The cursor font's left pointer and its mask.
    xcb_create_glyph_cursor(c_, cursor, font, font, 68, 69, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    xcb_close_font(c_, font);
    return cursor;
  }
  void warpToCentre() {
    xcb_warp_pointer(c_, XCB_NONE, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 0, 0, 0, 0, kCentreX,
                     kCentreY);
    xcb_flush(c_);
  }
  void run() {
    const bool warps = kind_ == Kind::game;
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (!stop_) {
      ::poll(&fd, 1, 20);
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7f) == XCB_MOTION_NOTIFY && warps) {
          const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
          if (m->root_x != kCentreX || m->root_y != kCentreY) warpToCentre();
        }
        std::free(e);
      }
    }
  }

  Kind kind_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  bool grabbed_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The rule over successive looks, each (cursor blank, moved since the last look, where the pointer is).
TEST(PointerCaptureLooks, AMoveCountedLateIsNoCaptureAndAPointerHeldAtTwoLooksIs) {
  using At = std::pair<int, int>;
  struct Look {
    bool blank, moved;
    At at;
    bool captured;
  };
  const struct {
    const char* what;
    std::vector<Look> looks;
  } cases[] = {
      {"a move counted after the look that saw it, then the next move",
       {{true, false, {5, 5}, false}, {true, true, {5, 5}, false}, {true, true, {9, 9}, false}}},
      {"warped back at every look", {{true, true, {5, 5}, false}, {true, true, {5, 5}, false},
                                     {true, true, {5, 5}, true}, {true, false, {5, 5}, true}}},
      {"the cursor shows again", {{true, true, {5, 5}, false}, {true, true, {5, 5}, false},
                                  {true, true, {5, 5}, true}, {false, true, {5, 5}, false}}},
      {"a cursor that shows never counts", {{false, true, {5, 5}, false}, {false, true, {5, 5}, false},
                                            {false, true, {5, 5}, false}}},
  };
  for (const auto& c : cases) {
    PointerCaptureLooks rule;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& l = c.looks[i];
      EXPECT_EQ(rule.look(l.blank, l.moved, l.at), l.captured) << c.what << ", look " << i;
    }
  }
}

class CursorCaptureProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "Xvfb did not start";
    auto activity = X11DesktopActivity::open(server_.display());
    ASSERT_TRUE(activity) << activity.error();
    activity_ = std::move(*activity);
    auto injection = XTestInputInjection::open(server_.display());
    ASSERT_TRUE(injection) << injection.error();
    injection_ = std::move(*injection);
  }
  // The viewer's pointer moving across the holder's window, one step a probe: whether any probe said captured.
  // Each step waits until the move was handled: the pointer is where it was put, or, when the holder warps it
  // back, at the holder's centre again.
  bool capturedWhileMoving(int steps, bool warpedBack) {
    bool captured = false;
    activity_->pointerHeldElsewhere();
    for (int i = 0; i < steps && !captured; ++i) {
      const DesktopPoint to{PointerHolder::kX + 40 + 37 * i, PointerHolder::kY + 30 + 23 * i};
      injection_->moveTo(to);
      const DesktopPoint expected = warpedBack ? DesktopPoint{PointerHolder::kCentreX, PointerHolder::kCentreY} : to;
      waitFor([&] { return injection_->pointer() == expected; });
      captured = activity_->pointerHeldElsewhere();
    }
    return captured;
  }

  testing::XvfbServer server_{1280, 720};
  std::unique_ptr<X11DesktopActivity> activity_;
  std::unique_ptr<XTestInputInjection> injection_;
};

TEST_F(CursorCaptureProbe, OnlyAProgramThatHidesTheCursorAndHoldsThePointerCapturesIt) {
  using Kind = PointerHolder::Kind;
  const struct {
    const char* what;
    std::function<std::unique_ptr<PointerHolder>()> hold;
    bool warpedBack;
    bool captured;
  } cases[] = {
      {"nothing", [] { return nullptr; }, false, false},
      {"a popup menu", [&] { return std::make_unique<PointerHolder>(server_.display(), Kind::menu); }, false, false},
      {"a video that hid the cursor",
       [&] { return std::make_unique<PointerHolder>(server_.display(), Kind::hiddenCursor); }, false, false},
      {"a game", [&] { return std::make_unique<PointerHolder>(server_.display(), Kind::game); }, true, true},
  };
  for (const auto& c : cases) {
    auto holder = c.hold();
    if (holder) {
      ASSERT_TRUE(holder->ready()) << c.what;
    }
    // A captured pointer is seen within a few steps; the others are watched for as many.
    EXPECT_EQ(capturedWhileMoving(8, c.warpedBack), c.captured) << c.what;
    holder.reset();
    // The program gone, the cursor shows again and nothing is captured.
    EXPECT_TRUE(waitFor([&] { return !activity_->pointerHeldElsewhere(); })) << c.what;
  }
}

TEST_F(CursorCaptureProbe, ADragIsNoCaptureAndTheProbeTakesNoClick) {
  testing::InputEventLog log(server_.display(), 0, 0, 1280, 720);
  ASSERT_TRUE(log.ready());
  injection_->moveTo({200, 200});
  injection_->button(MouseButton::Left, true);
  // The press holds the pointer for the window under it while the drag lasts.
  bool captured = false;
  for (int i = 1; i <= 8 && !captured; ++i) {
    injection_->moveTo({200 + 30 * i, 200 + 10 * i});
    waitFor([&] {
      const auto at = injection_->pointer();
      return at && at->x == 200 + 30 * i;
    });
    captured = activity_->pointerHeldElsewhere();
  }
  EXPECT_FALSE(captured);
  injection_->button(MouseButton::Left, false);
  // Clicks between probes all reach the window: the probe never held the pointer.
  for (int i = 0; i < 20; ++i) {
    injection_->button(MouseButton::Left, true);
    activity_->pointerHeldElsewhere();
    injection_->button(MouseButton::Left, false);
  }
  EXPECT_TRUE(waitFor([&] { return log.keysAndButtons().size() == 42; })) << log.keysAndButtons().size();
}

}  // namespace
}  // namespace zv::app::platform
