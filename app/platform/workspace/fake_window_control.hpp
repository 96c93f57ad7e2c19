#pragma once
// Windows for tests: the test plants them (top-most first) and how each answers moves and resizes; requests
// change them at once and are recorded.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/workspace/window_control.hpp"

namespace zv::app::platform {

class FakeWindowControl : public WindowControl {
 public:
  // How a window takes a resize or a move: its application keeps it at least minWidth wide and at most
  // maxHeight high, and where it lands is off by the given amounts.
  struct Response {
    double minWidth = 0;
    double maxHeight = 1e9;
    WindowFrame offset;
  };

  std::optional<std::vector<DesktopWindow>> windows(bool onScreenOnly) override;
  std::optional<WindowFrame> frame(std::uint32_t windowId) override;
  std::uint32_t activeWindow() override;
  bool move(std::uint32_t windowId, double x, double y) override;
  bool resize(std::uint32_t windowId, double width, double height) override;
  std::optional<WindowStates> states(std::uint32_t windowId) override;
  bool setStates(std::uint32_t windowId, WindowStates states) override;
  bool activate(std::uint32_t windowId) override;
  bool processExists(std::int32_t pid) override;

  void setWindows(std::vector<DesktopWindow> windows);
  void setActive(std::uint32_t windowId);
  void setResponse(std::uint32_t windowId, Response response);
  void setStatesOf(std::uint32_t windowId, WindowStates states);
  void removeWindow(std::uint32_t windowId);
  void endProcess(std::int32_t pid);
  std::optional<DesktopWindow> window(std::uint32_t windowId) const;
  // The windows as a capture lists them (for FakeScreenCapture::mirrorWindows).
  std::vector<CaptureWindow> captureWindows() const;
  // "move 7 100,32", "resize 7 433x938", "activate 7", "states 7 full" / "states 7 -" ...
  std::vector<std::string> requests() const;
  void clearRequests();

 private:
  DesktopWindow* find(std::uint32_t windowId);
  // Records the request and applies it to the window's frame with the window's response.
  template <class Apply>
  bool change(std::uint32_t windowId, std::string request, Apply apply);
  mutable std::mutex mutex_;
  std::vector<DesktopWindow> windows_;
  std::uint32_t active_ = 0;
  std::map<std::uint32_t, Response> responses_;
  std::map<std::uint32_t, WindowStates> states_;
  std::set<std::int32_t> ended_;
  std::vector<std::string> requests_;
};

}  // namespace zv::app::platform
