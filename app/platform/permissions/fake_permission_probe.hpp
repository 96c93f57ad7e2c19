#pragma once
// Answers what the test set, and counts the questions.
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

  bool screen = true;
  bool input = true;
  int probes = 0;
};

}  // namespace zv::app::platform
