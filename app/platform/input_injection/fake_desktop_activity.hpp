#pragma once
// The desktop's activity for tests: counts the declarations, and answers the pointer probe as the test set.
#include <atomic>

#include "app/platform/input_injection/desktop_activity.hpp"

namespace zv::app::platform {

class FakeDesktopActivity final : public DesktopActivity {
 public:
  void declareUserActivity() override { declared.fetch_add(1); }
  bool pointerHeldElsewhere() override { return pointerHeld.load(); }

  std::atomic<int> declared{0};
  std::atomic<bool> pointerHeld{false};
};

}  // namespace zv::app::platform
