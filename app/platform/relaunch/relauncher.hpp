#pragma once
// Starts a new instance of the program once this one has ended, then asks this one to quit. Main thread.
namespace zv::app::platform {

class Relauncher {
 public:
  virtual ~Relauncher() = default;
  virtual void relaunch() = 0;
};

}  // namespace zv::app::platform
