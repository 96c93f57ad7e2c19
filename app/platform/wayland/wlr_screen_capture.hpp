#pragma once
// Capture on a wlroots compositor through its screen copy protocol: displays are the compositor's outputs; a
// display stream reads its output as it changes (the copy's damage says what did) and converts what changed to
// I420. No window of another client can be captured or left out on Wayland: window filters and excluded
// windows are refused. Stills keep their grabber (one connection) for the next still of the same display.
#include <memory>
#include <mutex>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform {

class WaylandConnection;
class WlrFrameGrabber;

class WlrScreenCapture : public ScreenCapture {
 public:
  // display: the compositor's socket name or path; empty for $WAYLAND_DISPLAY.
  explicit WlrScreenCapture(std::string display);
  ~WlrScreenCapture() override;
  WlrScreenCapture(const WlrScreenCapture&) = delete;
  WlrScreenCapture& operator=(const WlrScreenCapture&) = delete;

  // Whether the compositor on that connection offers what this capture needs.
  static bool offeredBy(const WaylandConnection& connection);

  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

  // Why a window filter or excluded windows are refused.
  static constexpr const char* kNoWindows = "a Wayland compositor does not let other clients capture windows";

 private:
  std::string display_;
  std::mutex queriesMutex_;
  std::unique_ptr<WaylandConnection> queries_;
  std::mutex stillMutex_;
  std::unique_ptr<WlrFrameGrabber> stillGrabber_;
};

}  // namespace zv::app::platform
