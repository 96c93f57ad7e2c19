#pragma once
// Capture on GNOME through its compositor's own screen-cast interface: displays are its monitors; a display stream
// is a screen-cast session of that monitor (the cursor as metadata, never in the picture) whose PipeWire video
// arrives with its damage. No window of another client can be captured or left out on Wayland: window filters
// and excluded windows are refused. A still is read from the running stream of its display, or else is the first
// picture of a short cast of its own.
#include <memory>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screencast/cast_capture.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"

namespace zv::app::platform {

class MutterScreenCapture : public ScreenCapture {
 public:
  // cursor: where the casts report the cursor (the input layer asks it); none: nobody asks.
  explicit MutterScreenCapture(std::shared_ptr<CastCursor> cursor = {}) : cursor_(std::move(cursor)) {}

  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

 private:
  std::shared_ptr<CastCursor> cursor_;
  std::shared_ptr<CastStreams> streams_ = std::make_shared<CastStreams>();  // for stills of displays that stream
};

}  // namespace zv::app::platform
