#pragma once
// Answers what the test set, and counts the questions.
#include <atomic>

#include "app/platform/permissions/permission_probe.hpp"

namespace zv::app::platform {

class FakePermissionProbe final : public PermissionProbe {
 public:
  bool screenCaptureGranted() override {
    ++probes;
    return screen;
  }
  bool inputControlGranted() override {
    ++probes;
    return input;
  }
  bool displayReachable() override { return display; }
  void forgetGrants() override { forgotten.fetch_add(1); }

  bool screen = true;
  bool input = true;
  bool display = true;
  int probes = 0;
  std::atomic<int> forgotten{0};
};

}  // namespace zv::app::platform
