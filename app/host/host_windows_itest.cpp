// Single-app mode on a real X desktop: Xvfb split into two RandR monitors, openbox, and windows of two
// applications (each window names a process of its own that lives as long as the test). The viewer fits a
// window to its phone and the capture streams that window alone; restoring the desktop, picking a display, and
// a lock followed by an unlock put the window back; the local user activating another application's window
// moves the target to it.
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_x_desktop_test_support.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/screen_lock/fake_screen_lock.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"
#include "app/platform/workspace/xcb_workspace_monitor.hpp"

namespace zv::app::host {
namespace {

using platform::testing::ChildProcess;
using platform::testing::PatternWindow;
using platform::testing::waitFor;
using support::testing::eventually;
using ::testing::HasSubstr;

const platform::CaptureRect kNotesFrame{1500, 100, 400, 300};
const platform::CaptureRect kViewerFrame{1700, 450, 500, 300};
// A phone held upright, on the 1280 x 800 right monitor: the available height, the viewer's shape (at least
// 360 wide), at the window's left edge and 32 below the monitor's top.
const platform::CaptureRect kFitted{1500, 32, 360, 756};

class HostWindowsOnX : public testing::HostOnTwoMonitors {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startManagedDesktop());
    for (auto* app : {&notesApp_, &viewerApp_}) {
      *app = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "600"});
      ASSERT_TRUE((*app)->started());
    }
    notes_ = std::make_unique<PatternWindow>(server_.display(), kNotesFrame.x, kNotesFrame.y, kNotesFrame.width,
                                             kNotesFrame.height, true, "zv notes", notesApp_->pid());
    viewer_ = std::make_unique<PatternWindow>(server_.display(), kViewerFrame.x, kViewerFrame.y, kViewerFrame.width,
                                              kViewerFrame.height, true, "zv viewer", viewerApp_->pid());
    auto control = platform::XcbWindowControl::open(server_.display());
    ASSERT_TRUE(control) << control.error();
    control_ = std::move(*control);
    // The window manager places new windows itself: each goes where the test wants it.
    for (const auto& [window, frame] : {std::pair{notes_.get(), kNotesFrame}, std::pair{viewer_.get(), kViewerFrame}}) {
      ASSERT_TRUE(waitFor([&] { return frameOf(*window).has_value(); }));
      control_->move(window->id(), frame.x, frame.y);
    }
    ASSERT_EQ(frameOf(*notes_), kNotesFrame);
    auto workspace = platform::XcbWorkspaceMonitor::open(server_.display());
    ASSERT_TRUE(workspace) << workspace.error();
    HostControllerParts parts;
    parts.workspace = std::shared_ptr<platform::WorkspaceMonitor>(std::move(*workspace));
    parts.screenLock = screenLock_;
    auto input = platform::XTestInputInjection::open(server_.display());
    ASSERT_TRUE(input) << input.error();
    parts.input = std::shared_ptr<platform::InputInjection>(std::move(*input));
    startSession(std::move(parts));
    connectSignaling();
    control_->activate(notes_->id());
    ASSERT_TRUE(waitFor([&] { return control_->activeWindow() == notes_->id(); }));
  }
  std::optional<platform::CaptureRect> frameOf(const PatternWindow& window) {
    const auto content = capture_->shareableContent(true);
    if (!content) return std::nullopt;
    for (const auto& w : content->windows)
      if (w.windowId == window.id()) return w.frame;
    return std::nullopt;
  }
  HostController::HostRpcReply rpc(const char* method, const std::string& params) {
    auto reply = bridge::testing::start(controller_->handleHostRpc(
        bridge::testing::kOther, QStringLiteral("viewer"), QString::fromUtf8(method), QByteArray::fromStdString(params)));
    EXPECT_TRUE(eventually([&] { return reply->has_value(); }));
    return reply->value_or(HostController::HostRpcReply{});
  }
  void fitToPhone() {
    const auto fitted = rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})");
    ASSERT_TRUE(fitted.ok) << fitted.json.toStdString();
    ASSERT_EQ(frameOf(*notes_), kFitted);
  }
  std::optional<std::uint32_t> streamedWindow() {
    const std::uint32_t id = controller_->streamedWindow();
    return id ? std::optional(id) : std::nullopt;
  }
  std::vector<std::string> windowNotices() {
    std::vector<std::string> out;
    for (const auto& c : calls("zv_node_send_peer_rpc"))
      if (c.find("window.state_changed") != std::string::npos) out.push_back(c);
    return out;
  }

  std::unique_ptr<ChildProcess> notesApp_, viewerApp_;
  std::unique_ptr<PatternWindow> notes_, viewer_;
  std::unique_ptr<platform::XcbWindowControl> control_;
  std::shared_ptr<platform::FakeScreenLock> screenLock_ = std::make_shared<platform::FakeScreenLock>();
};

TEST_F(HostWindowsOnX, AdaptingFitsTheWindowToThePhoneAndStreamsItAlone) {
  const auto fitted = rpc("window.adapt_portrait", R"({"viewport_width_pt":390,"viewport_height_pt":844})");
  ASSERT_TRUE(fitted.ok) << fitted.json.toStdString();
  EXPECT_EQ(fitted.json.toStdString(), R"({"is_portrait_fit_active":true,"active_app_name":"ZvPattern",)"
                                       R"("window_title":"zv notes","width":360,"height":756,"active_window_id":)" +
                                           std::to_string(notes_->id()) + "}");
  EXPECT_EQ(frameOf(*notes_), kFitted);
  // The reply comes once the window's stream runs, at the window's upright shape.
  EXPECT_EQ(streamedWindow(), notes_->id());
  const auto streamed = controller_->snapshot();
  EXPECT_GT(streamed.height, streamed.width);
  EXPECT_TRUE(controller_->windowManager().inSingleAppMode());
  // The list names the target first.
  const auto list = rpc("window.list", R"({"include_thumbnails":false})");
  EXPECT_THAT(list.json.toStdString(), HasSubstr(R"({"is_portrait_fit_active":true,)"));
  EXPECT_THAT(list.json.toStdString(), HasSubstr(R"("windows":[{"window_id":)" + std::to_string(notes_->id())));
}

TEST_F(HostWindowsOnX, RestoringTheDesktopOrPickingADisplayPutsTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(fitToPhone());
  const auto restored = rpc("window.restore_desktop", "");
  ASSERT_TRUE(restored.ok);
  EXPECT_THAT(restored.json.toStdString(), HasSubstr(R"("is_portrait_fit_active":false)"));
  EXPECT_EQ(frameOf(*notes_), kNotesFrame);
  EXPECT_FALSE(streamedWindow()) << "a display stream again";

  // In single-app mode a display pick ends it too, and the caller hears of the desktop.
  ASSERT_NO_FATAL_FAILURE(fitToPhone());
  ASSERT_TRUE(rpc("display.select", R"({"display_id":)" + std::to_string(right_.displayId) + "}").ok);
  EXPECT_EQ(frameOf(*notes_), kNotesFrame);
  EXPECT_FALSE(streamedWindow());
  ASSERT_TRUE(eventually([&] { return windowNotices().size() == 1; }));
  EXPECT_THAT(windowNotices()[0], HasSubstr(R"("is_portrait_fit_active":false)"));
}

TEST_F(HostWindowsOnX, ALockEndsSingleAppModeAndTheUnlockPutsTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(fitToPhone());
  screenLock_->change(true);
  EXPECT_FALSE(controller_->windowManager().inSingleAppMode());
  // Nothing moves on a locked screen, also not after the restore schedule would have run.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(frameOf(*notes_), kFitted);
  EXPECT_FALSE(controller_->restoreScheduled());
  screenLock_->change(false);
  EXPECT_TRUE(controller_->restoreScheduled());
  EXPECT_TRUE(waitFor([&] { return frameOf(*notes_) == kNotesFrame; }, 3000));
  EXPECT_TRUE(waitFor([&] { return !controller_->restoreScheduled(); }, 3000)) << "the task ends once all are back";
}

TEST_F(HostWindowsOnX, TheTargetFollowsTheWindowTheLocalUserActivates) {
  ASSERT_NO_FATAL_FAILURE(fitToPhone());
  ASSERT_TRUE(rpc("stream.set_quality", R"({"preset":1})").ok);  // the caller is recorded
  // The local user clicks the other application's window (the window manager activates it).
  control_->activate(viewer_->id());
  ASSERT_TRUE(eventually([&] { return streamedWindow() == viewer_->id(); }));
  const auto target = controller_->windowManager().withState([](auto& s) { return s.activeTarget; });
  ASSERT_TRUE(target);
  EXPECT_EQ(target->windowID, viewer_->id());
  EXPECT_EQ(target->pid, viewerApp_->pid());
  EXPECT_EQ(frameOf(*viewer_)->height, kFitted.height) << "fitted to the phone as well";
  ASSERT_TRUE(eventually([&] { return windowNotices().size() == 1; }));
  EXPECT_THAT(windowNotices()[0], HasSubstr(R"("window_title":"zv viewer")"));
  // Both go back when single-app mode ends.
  ASSERT_TRUE(rpc("window.restore_desktop", "").ok);
  EXPECT_TRUE(waitFor([&] { return frameOf(*notes_) == kNotesFrame && frameOf(*viewer_) == kViewerFrame; }, 3000));
}

}  // namespace
}  // namespace zv::app::host
