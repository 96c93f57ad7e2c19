#pragma once
// A host session on a real X desktop: Xvfb split into two RandR monitors (left at 0+0, the primary right one at
// 1280+0), the screen capture over XCB, and a controller with a fake encoder streaming the primary monitor.
#include <memory>

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"

namespace zv::app::host::testing {

class HostOnTwoMonitors : public bridge::testing::ServiceFixture {
 protected:
  // Xvfb with its two monitors; what the fixture needs before a window manager starts.
  void startMonitors() {
    ASSERT_TRUE(server_.ready()) << "Xvfb did not start";
    ASSERT_TRUE(platform::testing::setMonitor(server_.display(), "left", "1280/340x800/210+0+0", "none"));
    ASSERT_TRUE(platform::testing::setMonitor(server_.display(), "*right", "1280/340x800/210+1280+0", "screen"));
  }
  // The monitors, openbox managing the windows, and the capture.
  void startManagedDesktop() {
    ASSERT_NO_FATAL_FAILURE(startMonitors());
    wm_ = std::make_unique<platform::testing::OpenboxManager>(server_.display());
    ASSERT_TRUE(wm_->ready()) << "openbox did not start";
    ASSERT_NO_FATAL_FAILURE(startCapture());
  }
  // The capture, once it sees both monitors.
  void startCapture() {
    capture_ = std::make_shared<platform::XcbScreenCapture>(server_.display());
    ASSERT_TRUE(platform::testing::waitFor([&] {
      auto content = capture_->shareableContent(false);
      return content && content->displays.size() == 2;
    }));
    const auto content = capture_->shareableContent(false);
    for (const auto& d : content->displays) (d.primary ? right_ : left_) = d;
  }
  // The service, and a controller on the capture, a fake encoder and the given parts, in a live session.
  void startSession(HostControllerParts parts) {
    makeService();
    parts.capture = capture_;
    parts.encoderBackend = std::make_shared<platform::FakeHevcEncoderBackend>();
    parts.runWatchdogTimer = false;
    auto windows = platform::XcbWindowControl::open(server_.display());
    ASSERT_TRUE(windows) << windows.error();
    parts.windows = std::shared_ptr<platform::WindowControl>(std::move(*windows));
    controller_ = HostController::create(&svc(), std::move(parts));
    controller_->hostSessionDidStart(QStringLiteral("s1"), QStringLiteral("viewer"), 30, 8000, false);
    controller_->syncCapture([] {});
  }
  void TearDown() override {
    controller_.reset();
    destroyService();
  }

  platform::testing::XvfbServer server_{2560, 800};
  std::unique_ptr<platform::testing::OpenboxManager> wm_;
  std::shared_ptr<platform::XcbScreenCapture> capture_;
  platform::CaptureDisplay left_, right_;
  std::shared_ptr<HostController> controller_;
};

}  // namespace zv::app::host::testing
