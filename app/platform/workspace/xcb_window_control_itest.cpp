// Windows through the window manager on a real X desktop: Xvfb with openbox and windows of known patterns.
#include "app/platform/workspace/xcb_window_control.hpp"

#include <gtest/gtest.h>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::PatternWindow;
using testing::waitFor;

constexpr std::int32_t kAppPid = 4242;

class XcbWindowControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "Xvfb did not start";
    wm_ = std::make_unique<testing::OpenboxManager>(server_.display());
    ASSERT_TRUE(wm_->ready()) << "openbox did not start";
    auto opened = XcbWindowControl::open(server_.display());
    ASSERT_TRUE(opened) << opened.error();
    control_ = std::move(*opened);
  }
  std::optional<DesktopWindow> find(std::uint32_t id) {
    const auto list = control_->windows(true);
    if (!list) return std::nullopt;
    for (const auto& w : *list)
      if (w.windowId == id) return w;
    return std::nullopt;
  }

  testing::XvfbServer server_{1280, 800};
  std::unique_ptr<testing::OpenboxManager> wm_;
  std::unique_ptr<XcbWindowControl> control_;
};

TEST_F(XcbWindowControlTest, MovesResizesAndActivatesThroughTheWindowManager) {
  PatternWindow a(server_.display(), 50, 50, 400, 300, true, "zv a", kAppPid);
  PatternWindow b(server_.display(), 300, 200, 500, 350, true, "zv b", kAppPid + 1);
  ASSERT_TRUE(waitFor([&] { return find(a.id()) && find(b.id()); }));
  const auto listed = *find(a.id());
  EXPECT_EQ(listed.pid, kAppPid);
  EXPECT_EQ(listed.ownerName, "ZvPattern");
  EXPECT_EQ(listed.title, "zv a");
  EXPECT_TRUE(listed.appLayer);
  EXPECT_FALSE(listed.auxiliary);

  // The client area lands where it was asked to, at the size asked for, when the call returns.
  ASSERT_TRUE(control_->move(a.id(), 100, 32));
  ASSERT_TRUE(control_->resize(a.id(), 433, 700));
  const auto moved = find(a.id())->frame;
  EXPECT_EQ(moved, (WindowFrame{100, 32, 433, 700}));
  EXPECT_EQ(control_->frame(a.id()), moved) << "one window's frame is the one its listing shows";

  ASSERT_TRUE(control_->activate(a.id()));
  EXPECT_TRUE(waitFor([&] { return control_->activeWindow() == a.id(); }));
  EXPECT_EQ(control_->windows(true)->front().windowId, a.id()) << "raised to the top";
  ASSERT_TRUE(control_->activate(b.id()));
  EXPECT_TRUE(waitFor([&] { return control_->activeWindow() == b.id(); }));

  // Maximised and back.
  ASSERT_TRUE(control_->setStates(a.id(), {false, true, true}));
  EXPECT_TRUE(waitFor([&] { return control_->states(a.id())->maximizedVert; }));
  EXPECT_TRUE(waitFor([&] { return find(a.id())->frame.width > 1000; }));
  ASSERT_TRUE(control_->setStates(a.id(), {}));
  EXPECT_TRUE(waitFor([&] { return !control_->states(a.id())->any(); }));
  EXPECT_TRUE(waitFor([&] {
    const auto f = find(a.id())->frame;
    return f.width == moved.width && f.height == moved.height;
  })) << "the windowed size comes back";

  EXPECT_FALSE(control_->move(0x7fffff, 1, 1)) << "no such window";
  EXPECT_FALSE(control_->states(0x7fffff));
  EXPECT_FALSE(control_->frame(0x7fffff));
  EXPECT_TRUE(control_->processExists(getpid()));
}

}  // namespace
}  // namespace zv::app::platform
