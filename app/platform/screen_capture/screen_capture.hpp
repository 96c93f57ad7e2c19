#pragma once
// Capture of the desktop: what can be captured (displays and windows), streams of one display or one window
// paced at a largest frame rate and scaled to an output size in the encoder's format, and one-shot stills.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::platform {

// A rectangle in pixels of the desktop, origin top left.
struct CaptureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CaptureRect&) const = default;
};

struct CaptureDisplay {
  std::uint32_t displayId = 0;
  CaptureRect frame;
  std::string name;
  bool primary = false;
};

struct CaptureWindow {
  std::uint32_t windowId = 0;
  std::int32_t pid = 0;  // 0 when the window does not say
  std::string ownerName;
  std::string title;
  CaptureRect frame;
  bool onScreen = false;
};

struct ShareableContent {
  std::vector<CaptureDisplay> displays;
  std::vector<CaptureWindow> windows;  // top-most first
};

struct DisplayFilter {
  std::uint32_t displayId = 0;
  std::vector<std::uint32_t> excludedWindowIds;
  bool operator==(const DisplayFilter&) const = default;
};
struct WindowFilter {
  std::uint32_t windowId = 0;
  bool operator==(const WindowFilter&) const = default;
};
using CaptureFilter = std::variant<DisplayFilter, WindowFilter>;

struct StreamConfiguration {
  int width = 0;   // output size, even
  int height = 0;
  std::uint16_t fps = 60;  // one frame per 1/fps s at most
};

enum class FrameStatus {
  Complete,  // a picture that differs from the one before
  Idle,      // nothing changed since the last frame: no picture
};

struct CapturedFrame {
  FrameStatus status = FrameStatus::Complete;
  PictureBuffer picture;   // set when complete
  std::uint64_t ptsUs = 0; // system uptime of the capture
};

class CaptureStream {
 public:
  // Stops the stream; no handler runs after this returns. Never call it from a handler.
  virtual ~CaptureStream() = default;
};

struct StreamHandlers {
  // On the stream's thread, one frame at a time.
  std::function<void(const CapturedFrame&)> onFrame;
  // On the stream's thread, once, when the stream ends by itself (the window went away, the server was lost).
  std::function<void(const std::string& error)> onStopped;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) = 0;
  virtual std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                                 const StreamConfiguration& config,
                                                                                 StreamHandlers handlers) = 0;
  virtual std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                                 int height) = 0;
};

}  // namespace zv::app::platform
