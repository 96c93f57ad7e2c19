#include "app/platform/workspace/fake_window_control.hpp"

#include <algorithm>
#include <sstream>

namespace zv::app::platform {
namespace {

std::string text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

DesktopWindow* FakeWindowControl::find(std::uint32_t windowId) {
  const auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.windowId == windowId; });
  return it == windows_.end() ? nullptr : &*it;
}

std::optional<std::vector<DesktopWindow>> FakeWindowControl::windows(bool onScreenOnly) {
  std::lock_guard lock(mutex_);
  std::vector<DesktopWindow> out;
  for (const auto& w : windows_)
    if (w.onScreen || !onScreenOnly) out.push_back(w);
  return out;
}

std::optional<WindowFrame> FakeWindowControl::frame(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.windowId == windowId) return w.frame;
  return std::nullopt;
}

std::uint32_t FakeWindowControl::activeWindow() {
  std::lock_guard lock(mutex_);
  return active_;
}

template <class Apply>
bool FakeWindowControl::change(std::uint32_t windowId, std::string request, Apply apply) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  DesktopWindow* w = find(windowId);
  if (!w) return false;
  apply(w->frame, responses_[windowId]);
  return true;
}

bool FakeWindowControl::move(std::uint32_t windowId, double x, double y) {
  return change(windowId, "move " + std::to_string(windowId) + " " + text(x) + "," + text(y),
                [&](WindowFrame& f, const Response& r) {
                  f.x = x + r.offset.x;
                  f.y = y + r.offset.y;
                });
}

bool FakeWindowControl::resize(std::uint32_t windowId, double width, double height) {
  return change(windowId, "resize " + std::to_string(windowId) + " " + text(width) + "x" + text(height),
                [&](WindowFrame& f, const Response& r) {
                  f.width = std::max(width, r.minWidth) + r.offset.width;
                  f.height = std::min(height, r.maxHeight) + r.offset.height;
                });
}

std::optional<WindowStates> FakeWindowControl::states(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  if (!find(windowId)) return std::nullopt;
  return states_[windowId];
}

bool FakeWindowControl::setStates(std::uint32_t windowId, WindowStates states) {
  std::lock_guard lock(mutex_);
  requests_.push_back("states " + std::to_string(windowId) + " " + (states.fullScreen ? "full" : "") +
                       (states.maximizedVert || states.maximizedHorz ? "max" : "") + (states.any() ? "" : "-"));
  if (!find(windowId)) return false;
  states_[windowId] = states;
  return true;
}

bool FakeWindowControl::activate(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  requests_.push_back("activate " + std::to_string(windowId));
  const auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.windowId == windowId; });
  if (it == windows_.end()) return false;
  // Raised to the top, shown and active.
  it->onScreen = true;
  std::rotate(windows_.begin(), it, it + 1);
  active_ = windowId;
  return true;
}

bool FakeWindowControl::processExists(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  return pid > 0 && !ended_.contains(pid);
}

void FakeWindowControl::setWindows(std::vector<DesktopWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeWindowControl::setActive(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  active_ = windowId;
}

void FakeWindowControl::setResponse(std::uint32_t windowId, Response response) {
  std::lock_guard lock(mutex_);
  responses_[windowId] = response;
}

void FakeWindowControl::setStatesOf(std::uint32_t windowId, WindowStates states) {
  std::lock_guard lock(mutex_);
  states_[windowId] = states;
}

void FakeWindowControl::removeWindow(std::uint32_t windowId) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](auto& w) { return w.windowId == windowId; });
  if (active_ == windowId) active_ = 0;
}

void FakeWindowControl::endProcess(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  ended_.insert(pid);
}

std::optional<DesktopWindow> FakeWindowControl::window(std::uint32_t windowId) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.windowId == windowId) return w;
  return std::nullopt;
}

std::vector<CaptureWindow> FakeWindowControl::captureWindows() const {
  std::lock_guard lock(mutex_);
  std::vector<CaptureWindow> out;
  for (const auto& w : windows_) {
    out.push_back({w.windowId, w.pid, w.ownerName, w.title, pixelsOf(w.frame), w.onScreen});
  }
  return out;
}

std::vector<std::string> FakeWindowControl::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeWindowControl::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace zv::app::platform
