#pragma once
// The privacy shield's windows: one cover per monitor, above every other window and transparent to the mouse
// (local and injected clicks reach the window beneath), never taking the keyboard. Main thread.
#include <cstdint>
#include <functional>
#include <vector>

namespace zv::app::platform {

class ShieldWindows {
 public:
  virtual ~ShieldWindows() = default;
  // Covers every present monitor with a new window, and only then takes down the windows it had before, so that
  // no monitor goes uncovered in between; answers the new windows' numbers.
  virtual std::vector<std::uint32_t> rebuild() = 0;
  virtual void closeAll() = 0;
  // fn runs on the main thread when the monitors changed while windows are up; none: nobody is told.
  virtual void setOnMonitorsChanged(std::function<void()> fn) = 0;
};

}  // namespace zv::app::platform
