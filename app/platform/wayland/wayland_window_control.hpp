#pragma once
// The windows of a Wayland desktop as another client sees them: none. The compositor lists, moves and raises
// other clients' windows for nobody but itself, so the list cannot be read and every request fails; only the
// process check works as anywhere.
#include "app/platform/workspace/window_control.hpp"

namespace zv::app::platform {

class WaylandWindowControl final : public WindowControl {
 public:
  std::optional<std::vector<DesktopWindow>> windows(bool) override { return std::nullopt; }
  std::optional<WindowFrame> frame(std::uint32_t) override { return std::nullopt; }
  std::uint32_t activeWindow() override { return 0; }
  bool move(std::uint32_t, double, double) override { return false; }
  bool resize(std::uint32_t, double, double) override { return false; }
  std::optional<WindowStates> states(std::uint32_t) override { return std::nullopt; }
  bool setStates(std::uint32_t, WindowStates) override { return false; }
  bool activate(std::uint32_t) override { return false; }
  bool processExists(std::int32_t pid) override;
};

}  // namespace zv::app::platform
