#pragma once
// What the captures through screen casts share (the compositor's own and the portal's): what Wayland refuses,
// a stream that keeps its cast's session while its video runs, and stills as the first picture of a short
// stream of their own (a cast has no one-shot read).
#include <expected>
#include <memory>
#include <string>

#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"

namespace zv::app::platform {

// Why a window filter or excluded windows are refused.
extern const char* const kNoWindowsOnWayland;

inline bool validCastSize(int width, int height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

// The cast's session lives as long as its video; the video stops first.
template <class Session>
class CastCaptureStream : public CaptureStream {
 public:
  CastCaptureStream(std::unique_ptr<Session> session, std::unique_ptr<PipeWireVideoStream> video)
      : session_(std::move(session)), video_(std::move(video)) {}
  ~CastCaptureStream() override { video_.reset(); }

 private:
  std::unique_ptr<Session> session_;
  std::unique_ptr<PipeWireVideoStream> video_;
};

std::expected<PictureBuffer, std::string> stillOfCast(ScreenCapture& capture, const CaptureFilter& filter, int width,
                                                      int height);

}  // namespace zv::app::platform
