// Focus follow on a real X desktop: Xvfb split into two RandR monitors, openbox, two windows of one
// application, one per monitor; activating one (as the local user would, through wmctrl, or as the viewer does
// with "window.focus") moves the session's display stream to that window's monitor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_x_desktop_test_support.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/workspace/xcb_workspace_monitor.hpp"

namespace zv::app::host {
namespace {

using platform::testing::PatternWindow;
using platform::testing::waitFor;
using support::testing::eventually;

class HostFocusOnX : public testing::HostOnTwoMonitors {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startManagedDesktop());
    // Windows of another application: the host lists none of its own.
    leftWindow_ = std::make_unique<PatternWindow>(server_.display(), 100, 100, 400, 300, true, "zv left", kAppPid);
    rightWindow_ = std::make_unique<PatternWindow>(server_.display(), 1500, 100, 400, 300, true, "zv right", kAppPid);
    // The window manager places new windows itself: each is moved onto its monitor.
    wmctrl({"-i", "-r", hex(*leftWindow_), "-e", "0,100,100,-1,-1"});
    wmctrl({"-i", "-r", hex(*rightWindow_), "-e", "0,1500,100,-1,-1"});
    ASSERT_TRUE(waitFor([&] {
      auto content = capture_->shareableContent(true);
      if (!content) return false;
      int placed = 0;
      for (const auto& w : content->windows) {
        if (w.windowId == leftWindow_->id() && w.frame.x + w.frame.width <= 1280) ++placed;
        if (w.windowId == rightWindow_->id() && w.frame.x >= 1280) ++placed;
      }
      return placed == 2;
    }));
    auto workspace = platform::XcbWorkspaceMonitor::open(server_.display());
    ASSERT_TRUE(workspace) << workspace.error();
    HostControllerParts parts;
    parts.workspace = std::shared_ptr<platform::WorkspaceMonitor>(std::move(*workspace));
    startSession(std::move(parts));
  }
  static std::string hex(const PatternWindow& window) {
    char id[16];
    snprintf(id, sizeof id, "%#x", window.id());
    return id;
  }
  void wmctrl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/wmctrl");
    platform::testing::ChildProcess run(std::move(args), {"DISPLAY=" + server_.display()});
    ASSERT_TRUE(run.started());
    waitFor([&] { return !run.running(); });
  }
  void activate(const PatternWindow& window) { wmctrl({"-i", "-a", hex(window)}); }
  std::uint32_t streamed() { return controller_->snapshot().capturedDisplayId; }
  HostController::HostRpcReply rpc(const char* method, const std::string& params) {
    auto reply = bridge::testing::start(controller_->handleHostRpc(
        bridge::testing::kOther, QStringLiteral("viewer"), QString::fromUtf8(method), QByteArray::fromStdString(params)));
    EXPECT_TRUE(eventually([&] { return reply->has_value(); }));
    return reply->value_or(HostController::HostRpcReply{});
  }

  static constexpr std::uint32_t kAppPid = 4242;

  std::unique_ptr<PatternWindow> leftWindow_, rightWindow_;
};

TEST_F(HostFocusOnX, TheDisplayStreamMovesToTheMonitorOfTheActivatedWindow) {
  EXPECT_EQ(streamed(), right_.displayId);
  activate(*leftWindow_);
  EXPECT_TRUE(eventually([&] { return streamed() == left_.displayId; }));
  activate(*rightWindow_);
  EXPECT_TRUE(eventually([&] { return streamed() == right_.displayId; }));
}

TEST_F(HostFocusOnX, TheViewerFocusesAWindowOfItsListAndTheStreamFollowsIt) {
  activate(*rightWindow_);
  ASSERT_TRUE(eventually([&] { return streamed() == right_.displayId; }));
  // One window of the application, the active one, first and focused, once the window manager's stacking shows
  // the activation (the stream may have been on that monitor before it).
  const std::string activeItem = "\"window_id\":" + std::to_string(rightWindow_->id()) + ",\"pid\":4242";
  HostController::HostRpcReply list;
  ASSERT_TRUE(eventually([&] {
    list = rpc("window.list", R"({"include_thumbnails":false})");
    return list.ok && list.json.toStdString().find(activeItem) != std::string::npos;
  })) << list.json.toStdString();
  EXPECT_THAT(list.json.toStdString(), ::testing::Not(::testing::HasSubstr(std::to_string(leftWindow_->id()))));

  const auto focused = rpc("window.focus", R"({"window_id":)" + std::to_string(leftWindow_->id()) +
                                               R"(,"keep_portrait_fit":false,"viewport_width_pt":0,"viewport_height_pt":0})");
  ASSERT_TRUE(focused.ok) << focused.json.toStdString();
  EXPECT_THAT(focused.json.toStdString(), ::testing::HasSubstr(R"("window_title":"zv left","width":400,"height":300)"));
  // The window manager raised it above the application's other window, so the stream follows it to its monitor.
  EXPECT_TRUE(eventually([&] { return streamed() == left_.displayId; }));
}

}  // namespace
}  // namespace zv::app::host
