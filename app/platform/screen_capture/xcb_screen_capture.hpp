#pragma once
// Capture on an X server through XCB: displays are RandR 1.5 monitors (the whole screen when there are none),
// windows the window manager's client list; a display region is read with MIT-SHM, a window from its
// Composite pixmap, and libswscale scales and converts to I420. A frame whose pixels equal the last one's is
// reported idle.
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform {

class XcbScreenCapture : public ScreenCapture {
 public:
  // display: the X display name (":1"); empty for $DISPLAY.
  explicit XcbScreenCapture(std::string display);

  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

 private:
  std::string display_;
};

}  // namespace zv::app::platform
