#include "app/platform/screencast/mutter_screen_capture.hpp"

#include "app/platform/screencast/cast_capture.hpp"
#include "app/platform/screencast/mutter_session.hpp"

namespace zv::app::platform {
namespace {

// The connector of the display a filter names; an error for what Wayland does not allow.
std::expected<std::string, std::string> connectorOf(const CaptureFilter& filter) {
  const auto* display = std::get_if<DisplayFilter>(&filter);
  if (!display || !display->excludedWindowIds.empty()) return std::unexpected(kNoWindowsOnWayland);
  auto monitors = mutterMonitors();
  if (!monitors) return std::unexpected(monitors.error());
  for (const auto& m : *monitors)
    if (mutterDisplayId(m.connector) == display->displayId) return m.connector;
  return std::unexpected("no such display");
}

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
  if (!validCastSize(config.width, config.height)) return std::unexpected("the output size must be positive and even");
  auto connector = connectorOf(filter);
  if (!connector) return std::unexpected(connector.error());
  auto session = MutterSession::start({*connector}, false, MutterSession::Cursor::Metadata);
  if (!session) return std::unexpected(session.error());
  auto video = PipeWireVideoStream::open({.node = (*session)->streams().front().node, .config = config, .cursor = cursor_},
                                         std::move(handlers));
  if (!video) return std::unexpected(video.error());
  return std::make_unique<CastCaptureStream<MutterSession>>(std::move(*session), std::move(*video), streams_,
                                                            std::get<DisplayFilter>(filter).displayId);
}

std::expected<PictureBuffer, std::string> MutterScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                            int height) {
  if (!validCastSize(width, height)) return std::unexpected("the output size must be positive and even");
  return stillOfCast(*this, *streams_, filter, width, height);
}

}  // namespace zv::app::platform
