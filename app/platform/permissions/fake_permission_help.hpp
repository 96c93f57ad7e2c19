#pragma once
// Records what was opened, in order ("input", "screen", "reveal").
#include <string>
#include <vector>

#include "app/platform/permissions/permission_help.hpp"

namespace zv::app::platform {

class FakePermissionHelp final : public PermissionHelp {
 public:
  void openInputControlHelp() override { opened.emplace_back("input"); }
  void openScreenCaptureHelp() override { opened.emplace_back("screen"); }
  void revealApplication() override { opened.emplace_back("reveal"); }

  std::vector<std::string> opened;
};

}  // namespace zv::app::platform
