// Telling a captured pointer from a menu or a drag, on a real X server: small X clients of ours hold the pointer
// the ways programs do, the pointer is moved through XTest as the viewer's input would move it, and the probe
// answers without taking the pointer itself (a click during the probe still reaches the window under it).
#include "app/platform/input_injection/x11_desktop_activity.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/pointer_holder_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::PointerHolder;
using testing::waitFor;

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
