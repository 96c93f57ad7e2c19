#include "app/platform/input_injection/fake_input_injection.hpp"

#include <QString>

#include "app/platform/input_injection/key_codes.hpp"

namespace zv::app::platform {

void FakeInputInjection::record(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void FakeInputInjection::moveTo(DesktopPoint p) {
  {
    std::lock_guard lock(mutex_);
    pointer_ = p;
  }
  record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
}

void FakeInputInjection::scroll(int dx, int dy) { record("scroll " + std::to_string(dx) + "," + std::to_string(dy)); }

void FakeInputInjection::button(MouseButton b, bool down) {
  const char* name = b == MouseButton::Left ? "left" : b == MouseButton::Right ? "right" : "middle";
  record(std::string("button ") + name + (down ? " down" : " up"));
}

bool FakeInputInjection::key(std::uint16_t keyCode, bool down) {
  if (!keysymForKeyCode(keyCode)) return false;
  record("key " + std::to_string(keyCode) + (down ? " down" : " up"));
  return true;
}

void FakeInputInjection::typeText(const std::u32string& text) {
  record("text " + QString::fromStdU32String(text).toStdString());
}

void FakeInputInjection::placePointer(DesktopPoint p) {
  std::lock_guard lock(mutex_);
  pointer_ = p;
}

std::optional<DesktopPoint> FakeInputInjection::pointer() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

std::vector<std::string> FakeInputInjection::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeInputInjection::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace zv::app::platform
