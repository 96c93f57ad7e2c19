#pragma once
// Counts the relaunches it was asked for.
#include "app/platform/relaunch/relauncher.hpp"

namespace zv::app::platform {

class FakeRelauncher final : public Relauncher {
 public:
  void relaunch() override { ++relaunches; }
  int relaunches = 0;
};

}  // namespace zv::app::platform
