#pragma once
// The window manager on fakes: a desktop of windows that follow every request at once, a capture that lists
// the same windows, one display of 1512 x 982, a lock flag and a clock the test sets, and the waits recorded.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app/host_tools/window_manager.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/fake_window_control.hpp"

namespace zv::app::host_tools::testing {

inline constexpr std::int32_t kOwnPid = 99;

inline platform::DesktopWindow window(std::uint32_t id, std::int32_t pid, const char* owner, WindowFrame frame,
                                      const char* title = "") {
  platform::DesktopWindow w;
  w.windowId = id;
  w.pid = pid;
  w.ownerName = owner;
  w.title = title;
  w.frame = frame;
  return w;
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ShareableContent content;
    content.displays = {{1, {0, 0, 1512, 982}, "main", true}};
    capture->setContent(content);
    capture->mirrorWindows([w = windows] { return w->captureWindows(); });
    WindowManagerParts parts;
    parts.windows = windows;
    parts.capture = capture;
    parts.isScreenLocked = [this] { return locked.load(); };
    parts.uptime = [this] { return now.load(); };
    parts.sleep = [this](std::chrono::milliseconds d) {
      {
        std::lock_guard lock(sleepsLock);
        sleeps.push_back(d);
      }
      if (onSleep) onSleep();
    };
    parts.ownPid = kOwnPid;
    manager = std::make_unique<WindowManager>(std::move(parts));
  }
  void plant(std::vector<platform::DesktopWindow> list, std::uint32_t active = 0) {
    windows->setWindows(std::move(list));
    windows->setActive(active);
  }
  WindowManager::State state() { return manager->withState([](WindowManager::State& s) { return s; }); }

  std::shared_ptr<platform::FakeWindowControl> windows = std::make_shared<platform::FakeWindowControl>();
  std::shared_ptr<platform::FakeScreenCapture> capture = std::make_shared<platform::FakeScreenCapture>();
  std::atomic<bool> locked{false};
  std::atomic<double> now{100.0};
  std::mutex sleepsLock;
  std::vector<std::chrono::milliseconds> sleeps;
  // Runs at each wait, after it is recorded: what happens meanwhile.
  std::function<void()> onSleep;
  std::unique_ptr<WindowManager> manager;
};

}  // namespace zv::app::host_tools::testing
