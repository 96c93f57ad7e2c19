#pragma once
// What the captures through screen casts share (the compositor's own and the portal's): what Wayland refuses,
// a stream that keeps its cast's session while its video runs, and stills (a cast has no one-shot read). A still
// of a display that streams is read from its stream: a second cast of a monitor that is being cast can end the
// first one on GNOME's compositor (when its session stops), which restarted the host's stream again and again.
// A still of a display that does not stream is the first picture of a short stream of its own.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"

namespace zv::app::platform {

// Why a window filter or excluded windows are refused.
extern const char* const kNoWindowsOnWayland;

inline bool validCastSize(int width, int height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

// The running streams of a capture's displays, for its stills.
class CastStreams {
 public:
  void add(std::uint32_t displayId, PipeWireVideoStream* video);
  // Ends the stream's stills first: a still that waits for its first picture does not hold up its end.
  void remove(PipeWireVideoStream* video);
  // A still from the newest running stream of the display; none when no stream of it runs.
  std::optional<std::expected<PictureBuffer, std::string>> still(std::uint32_t displayId, int width, int height);

 private:
  std::mutex mutex_;  // held while a still is read, so that its stream stays
  std::vector<std::pair<std::uint32_t, PipeWireVideoStream*>> streams_;
};

// The cast's session lives as long as its video; the video stops first.
template <class Session>
class CastCaptureStream : public CaptureStream {
 public:
  CastCaptureStream(std::unique_ptr<Session> session, std::unique_ptr<PipeWireVideoStream> video,
                    std::shared_ptr<CastStreams> streams, std::uint32_t displayId)
      : session_(std::move(session)), video_(std::move(video)), streams_(std::move(streams)) {
    streams_->add(displayId, video_.get());
  }
  ~CastCaptureStream() override {
    streams_->remove(video_.get());
    video_.reset();
  }

 private:
  std::unique_ptr<Session> session_;
  std::unique_ptr<PipeWireVideoStream> video_;
  std::shared_ptr<CastStreams> streams_;
};

std::expected<PictureBuffer, std::string> stillOfCast(ScreenCapture& capture, CastStreams& streams,
                                                      const CaptureFilter& filter, int width, int height);

}  // namespace zv::app::platform
