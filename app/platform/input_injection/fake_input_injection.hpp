#pragma once
// Input injection for tests: records every call in order, as text ("move 10,20", "button left down",
// "key 0 down", "scroll 0,-2", "text hi").
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/platform/input_injection/input_injection.hpp"

namespace zv::app::platform {

class FakeInputInjection : public InputInjection {
 public:
  void moveTo(DesktopPoint p) override;
  void scroll(int dx, int dy) override;
  void button(MouseButton button, bool down) override;
  bool key(std::uint16_t keyCode, bool down) override;
  void typeText(const std::u32string& text) override;
  std::optional<DesktopPoint> pointer() override;

  std::vector<std::string> events() const;
  void clear();
  // Where the local user left the pointer (not recorded as an event).
  void placePointer(DesktopPoint p);

 private:
  void record(std::string event);
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  DesktopPoint pointer_;
};

}  // namespace zv::app::platform
