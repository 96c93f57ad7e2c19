#pragma once
// Capture on an X server through XCB: displays are RandR 1.5 monitors (the whole screen when there are none),
// windows the window manager's client list; a display region is read with MIT-SHM, a window from its
// Composite pixmap, and libswscale scales and converts to I420. XDamage tells what changed: a frame of a source
// where nothing changed is reported idle, without reading or converting anything. Stills keep their grabber
// (one X connection) for the next still of the same source, and the queries share one connection.
#include <memory>
#include <mutex>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class XcbGrabber;

class XcbScreenCapture : public ScreenCapture {
 public:
  // display: the X display name (":1"); empty for $DISPLAY.
  explicit XcbScreenCapture(std::string display);
  ~XcbScreenCapture() override;
  XcbScreenCapture(const XcbScreenCapture&) = delete;
  XcbScreenCapture& operator=(const XcbScreenCapture&) = delete;

  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

 private:
  std::string display_;
  std::mutex queriesMutex_;
  xcb_connection_t* queries_ = nullptr;
  std::mutex stillMutex_;
  std::unique_ptr<XcbGrabber> stillGrabber_;
};

}  // namespace zv::app::platform
