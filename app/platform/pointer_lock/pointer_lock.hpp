#pragma once
// The pointer lock of the viewer's canvas: while engaged, the local pointer is hidden and held inside one window,
// and the mouse's own motion arrives as deltas (device units, before acceleration), whatever the pointer's
// position. Main thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace zv::app::platform {

class PointerLock {
 public:
  virtual ~PointerLock() = default;
  // window: the native X window to hold the pointer in. False when the pointer could not be taken.
  virtual bool engage(std::uint32_t window) = 0;
  virtual void release() = 0;
  virtual bool engaged() const = 0;
  // Called for each raw motion while engaged.
  virtual void setOnMotion(std::function<void(double dx, double dy)> handler) = 0;
};

// The X backend (XFixes to hide, a pointer grab to hold, XInput 2 raw motion for the deltas); none when the
// display has no XInput 2.
std::unique_ptr<PointerLock> makeXcbPointerLock();

}  // namespace zv::app::platform
