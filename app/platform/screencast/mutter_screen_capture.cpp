#include "app/platform/screencast/mutter_screen_capture.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/platform/screencast/mutter_session.hpp"

namespace zv::app::platform {
namespace {

constexpr const char* kNoWindows = "a Wayland compositor does not let other clients capture windows";
// How long a still waits for the cast's first picture.
constexpr auto kStillWait = std::chrono::seconds(5);

bool validSize(int width, int height) { return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0; }

// The connector of the display a filter names; an error for what Wayland does not allow.
std::expected<std::string, std::string> connectorOf(const CaptureFilter& filter) {
  const auto* display = std::get_if<DisplayFilter>(&filter);
  if (!display || !display->excludedWindowIds.empty()) return std::unexpected(kNoWindows);
  auto monitors = mutterMonitors();
  if (!monitors) return std::unexpected(monitors.error());
  for (const auto& m : *monitors)
    if (mutterDisplayId(m.connector) == display->displayId) return m.connector;
  return std::unexpected("no such display");
}

// The cast's session lives as long as its video; the video stops first.
class MutterCaptureStream : public CaptureStream {
 public:
  MutterCaptureStream(std::unique_ptr<MutterSession> session, std::unique_ptr<PipeWireVideoStream> video)
      : session_(std::move(session)), video_(std::move(video)) {}
  ~MutterCaptureStream() override { video_.reset(); }

 private:
  std::unique_ptr<MutterSession> session_;
  std::unique_ptr<PipeWireVideoStream> video_;
};

}  // namespace

std::expected<ShareableContent, std::string> MutterScreenCapture::shareableContent(bool) {
  auto monitors = mutterMonitors();
  if (!monitors) return std::unexpected(monitors.error());
  ShareableContent content;
  for (const auto& m : *monitors) content.displays.push_back({mutterDisplayId(m.connector), m.frame, m.connector, m.primary});
  if (std::none_of(content.displays.begin(), content.displays.end(), [](auto& d) { return d.primary; }))
    content.displays.front().primary = true;
  return content;
}

std::expected<std::unique_ptr<CaptureStream>, std::string> MutterScreenCapture::startStream(
    const CaptureFilter& filter, const StreamConfiguration& config, StreamHandlers handlers) {
  if (!validSize(config.width, config.height)) return std::unexpected("the output size must be positive and even");
  auto connector = connectorOf(filter);
  if (!connector) return std::unexpected(connector.error());
  auto session = MutterSession::start({*connector}, false, MutterSession::Cursor::Metadata);
  if (!session) return std::unexpected(session.error());
  auto video = PipeWireVideoStream::open({.node = (*session)->streams().front().node, .config = config, .cursor = cursor_},
                                         std::move(handlers));
  if (!video) return std::unexpected(video.error());
  return std::make_unique<MutterCaptureStream>(std::move(*session), std::move(*video));
}

std::expected<PictureBuffer, std::string> MutterScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                            int height) {
  if (!validSize(width, height)) return std::unexpected("the output size must be positive and even");
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    PictureBuffer picture;
    std::optional<std::string> error;
  };
  auto wait = std::make_shared<Wait>();
  StreamHandlers handlers{[wait](const CapturedFrame& f) {
                            if (f.status != FrameStatus::Complete) return;
                            std::lock_guard lock(wait->mutex);
                            if (!wait->picture) wait->picture = f.picture;
                            wait->done.notify_all();
                          },
                          [wait](const std::string& e) {
                            std::lock_guard lock(wait->mutex);
                            wait->error = e;
                            wait->done.notify_all();
                          }};
  auto stream = startStream(filter, {width, height, 30}, std::move(handlers));
  if (!stream) return std::unexpected(stream.error());
  std::unique_lock lock(wait->mutex);
  wait->done.wait_for(lock, kStillWait, [&] { return wait->picture || wait->error; });
  auto picture = wait->picture;
  auto error = wait->error;
  lock.unlock();
  stream->reset();
  if (picture) return picture;
  return std::unexpected(error.value_or("the compositor sent no picture"));
}

}  // namespace zv::app::platform
