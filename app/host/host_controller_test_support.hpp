#pragma once
// The host controller's test fixture: a service on the recording core, and the controller on fakes of capture,
// encoder, sound, input, screen lock and workspace, with a clock the test sets and the input waits recorded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/audio_capture/fake_audio_capture.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/fake_desktop_activity.hpp"
#include "app/platform/input_injection/fake_input_injection.hpp"
#include "app/platform/privacy_shield/fake_shield_windows.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/screen_lock/fake_screen_lock.hpp"
#include "app/host_tools/window_manager_test_support.hpp"
#include "app/platform/workspace/fake_window_control.hpp"
#include "app/platform/workspace/fake_workspace_monitor.hpp"

namespace zv::app::host::testing {

using bridge::testing::ServiceFixture;
using host_tools::testing::window;
using support::testing::eventually;

inline const QString kSession = QStringLiteral("s1");

class HostControllerTest : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    platform::ShareableContent content;
    content.displays = {{7, {0, 0, 1280, 800}, "side", false}, {3, {1280, 0, 3840, 2160}, "main", true}};
    capture->setContent(content);
    input->placePointer({2000, 500});  // on the main display
    // The capture lists the desktop's windows.
    capture->mirrorWindows([w = windows] { return w->captureWindows(); });
    HostControllerParts parts;
    parts.capture = capture;
    parts.encoderBackend = encoder;
    parts.audioCapture = audio;
    parts.input = input;
    parts.screenLock = screenLock;
    parts.workspace = workspace;
    parts.windows = windows;
    parts.shield = shield;
    parts.autoPrivacyShield = [this] { return autoShield.load(); };
    parts.activity = activity;
    parts.uptime = [this] { return now.load(); };
    parts.sleep = [this](std::chrono::microseconds d) {
      std::lock_guard lock(sleepsLock);
      sleeps.push_back(d);
    };
    if (autoLock) parts.autoLockScreenOnDisconnect = [this] { return autoLockPreference.load(); };
    parts.runWatchdogTimer = runWatchdogTimer;
    parts.transitionTimeLimit = transitionTimeLimit;
    parts.transitionTimer = transitionTimer;
    parts.makeQueue = [this](const std::string& name) {
      std::lock_guard lock(queuesLock);
      queuesMade.push_back(name);
      return std::make_unique<support::SerialQueue>(name);
    };
    // The file tool works in a scratch home.
    parts.tools.files.home = files.path().toStdString();
    parts.tools.files.receiveFolder = [dir = files.path()] { return dir; };
    parts.tools.files.stagingRoot = (files.path() + "/.staging").toStdString();
    parts.tools.terminal.allowed = [this] { return terminalAllowed.load(); };
    controller = HostController::create(&svc(), std::move(parts));
  }
  void TearDown() override {
    controller.reset();
    destroyService();
  }

  std::vector<std::string> videoPushes() const { return calls("zv_host_push_video_frame"); }
  int keyframeSubmissions() const {
    int n = 0;
    for (const auto& s : encoder->submissions()) n += s.forceKeyframe ? 1 : 0;
    return n;
  }
  // A session whose stream runs, with its first frame and both keyframe follow-ups encoded.
  void startStreaming(bool isRelay = false) {
    const int before = keyframeSubmissions();
    controller->hostSessionDidStart(kSession, QStringLiteral("viewer"), 60, 20000, isRelay);
    ASSERT_TRUE(eventually([&] { return keyframeSubmissions() >= before + 3; }));
    controller->syncMedia([] {});
  }
  static platform::CapturedFrame frame(platform::FrameStatus status, std::uint64_t ptsUs) {
    return {status, status == platform::FrameStatus::Complete ? platform::I420Picture::create(64, 32) : nullptr,
            ptsUs};
  }
  HostController::HostRpcReply rpc(const char* method, const char* params,
                                   const QString& caller = bridge::testing::kOther) {
    auto reply = bridge::testing::start(controller->handleHostRpc(caller, QStringLiteral("viewer"),
                                                                  QString::fromUtf8(method), QByteArray(params)));
    EXPECT_TRUE(eventually([&] { return reply->has_value(); }));
    return reply->value_or(HostController::HostRpcReply{});
  }

  QTemporaryDir files;
  std::atomic<double> now{100.0};
  std::shared_ptr<platform::FakeScreenCapture> capture = std::make_shared<platform::FakeScreenCapture>();
  std::shared_ptr<platform::FakeHevcEncoderBackend> encoder = std::make_shared<platform::FakeHevcEncoderBackend>();
  std::shared_ptr<platform::FakeAudioCapture> audio = std::make_shared<platform::FakeAudioCapture>();
  std::shared_ptr<platform::FakeInputInjection> input = std::make_shared<platform::FakeInputInjection>();
  std::shared_ptr<platform::FakeScreenLock> screenLock = std::make_shared<platform::FakeScreenLock>();
  std::shared_ptr<platform::FakeWorkspaceMonitor> workspace = std::make_shared<platform::FakeWorkspaceMonitor>();
  std::shared_ptr<platform::FakeWindowControl> windows = std::make_shared<platform::FakeWindowControl>();
  std::shared_ptr<platform::FakeShieldWindows> shield = std::make_shared<platform::FakeShieldWindows>();
  std::shared_ptr<platform::FakeDesktopActivity> activity = std::make_shared<platform::FakeDesktopActivity>();
  std::atomic<bool> autoShield{false};  // the controller reads it at each session start
  std::atomic<bool> terminalAllowed{false};  // the host's remote-terminal switch, read at each command
  int queuesNamed(const std::string& name) {
    std::lock_guard lock(queuesLock);
    return static_cast<int>(std::count(queuesMade.begin(), queuesMade.end(), name));
  }
  std::mutex queuesLock;
  std::vector<std::string> queuesMade;
  std::mutex sleepsLock;
  std::vector<std::chrono::microseconds> sleeps;
  bool runWatchdogTimer = false;
  bool autoLock = false;  // the controller reads autoLockPreference at each session end
  std::atomic<bool> autoLockPreference{false};
  std::chrono::milliseconds transitionTimeLimit{8000};
  TransitionTimer transitionTimer;  // none: the controller's own
  std::shared_ptr<HostController> controller;
};

}  // namespace zv::app::host::testing
