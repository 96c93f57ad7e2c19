#include "app/platform/screencast/portal_screen_capture.hpp"

#include "app/platform/screencast/cast_capture.hpp"

namespace zv::app::platform {

std::uint32_t PortalScreenCapture::displayId(const CaptureRect& frame) {
  // FNV-1a over the place and size: the same monitor gives the same id in every session.
  std::uint32_t h = 2166136261u;
  for (const int v : {frame.x, frame.y, frame.width, frame.height})
    for (int i = 0; i < 4; ++i) h = (h ^ static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i))) * 16777619u;
  return h == 0 ? 1 : h;
}

std::expected<std::unique_ptr<PortalSession>, std::string> PortalScreenCapture::startSession() {
  // A grant kept since (the gate's request) is tried at once.
  if (!refusal_.empty() && grants_->restoreToken(PortalGrant::screenCast).empty() &&
      std::chrono::steady_clock::now() - refusedAt_ < kAskAgainAfter)
    return std::unexpected(refusal_);
  PortalSession::Options options{.withInput = false, .restoreToken = grants_->restoreToken(PortalGrant::screenCast)};
  if (castEnded_->load()) options.consentWait = kAfterEndedCastWait;
  auto session = PortalSession::start(options);
  if (!session) {
    // A token the portal no longer honours asked the user, who said no or nothing: asking with it again is no use.
    if (session.error().refused || session.error().unanswered) grants_->keep(PortalGrant::screenCast, {});
    if (session.error().refused || session.error().unanswered) {
      refusal_ = session.error().text;
      refusedAt_ = std::chrono::steady_clock::now();
    }
    return std::unexpected(session.error().text);
  }
  refusal_.clear();
  castEnded_->store(false);
  if (!(*session)->restoreToken().empty()) grants_->keep(PortalGrant::screenCast, (*session)->restoreToken());
  shared_ = (*session)->streams().front().frame;
  return std::move(*session);
}

std::expected<ShareableContent, std::string> PortalScreenCapture::shareableContent(bool) {
  std::lock_guard lock(mutex_);
  if (!shared_) {
    auto session = startSession();
    if (!session) return std::unexpected(session.error());
  }
  ShareableContent content;
  content.displays.push_back({displayId(*shared_), *shared_, "Monitor", true});
  return content;
}

std::expected<std::unique_ptr<CaptureStream>, std::string> PortalScreenCapture::startStream(
    const CaptureFilter& filter, const StreamConfiguration& config, StreamHandlers handlers) {
  if (!validCastSize(config.width, config.height)) return std::unexpected("the output size must be positive and even");
  const auto* display = std::get_if<DisplayFilter>(&filter);
  if (!display || !display->excludedWindowIds.empty()) return std::unexpected(kNoWindowsOnWayland);
  std::lock_guard lock(mutex_);
  if (shared_ && displayId(*shared_) != display->displayId) return std::unexpected("no such display");
  auto session = startSession();
  if (!session) return std::unexpected(session.error());
  // The user may have shared another monitor this time.
  if (displayId(*shared_) != display->displayId) return std::unexpected("no such display");
  const int remote = (*session)->openPipeWireRemote();
  if (remote < 0) return std::unexpected("the desktop portal gave no access to the screen cast");
  handlers.onStopped = [ended = castEnded_, stopped = std::move(handlers.onStopped)](const std::string& why) {
    ended->store(true);
    if (stopped) stopped(why);
  };
  auto video = PipeWireVideoStream::open(
      {.remoteFd = remote, .node = (*session)->streams().front().node, .config = config, .cursor = cursor_},
      std::move(handlers));
  if (!video) return std::unexpected(video.error());
  return std::make_unique<CastCaptureStream<PortalSession>>(std::move(*session), std::move(*video), streams_,
                                                            display->displayId);
}

std::expected<PictureBuffer, std::string> PortalScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                            int height) {
  return stillOfCast(*this, *streams_, filter, width, height);
}

}  // namespace zv::app::platform
