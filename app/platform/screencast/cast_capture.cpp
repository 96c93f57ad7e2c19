#include "app/platform/screencast/cast_capture.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace zv::app::platform {
namespace {

// How long a still waits for the cast's first picture.
constexpr auto kStillWait = std::chrono::seconds(5);

}  // namespace

const char* const kNoWindowsOnWayland = "a Wayland compositor does not let other clients capture windows";

void CastStreams::add(std::uint32_t displayId, PipeWireVideoStream* video) {
  std::lock_guard lock(mutex_);
  streams_.emplace_back(displayId, video);
}

void CastStreams::remove(PipeWireVideoStream* video) {
  video->endStills();
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [video](const auto& s) { return s.second == video; });
}

std::optional<std::expected<PictureBuffer, std::string>> CastStreams::still(std::uint32_t displayId, int width,
                                                                            int height) {
  std::lock_guard lock(mutex_);
  const auto newest = std::find_if(streams_.rbegin(), streams_.rend(), [&](const auto& s) { return s.first == displayId; });
  if (newest == streams_.rend()) return std::nullopt;
  return newest->second->still(width, height, kStillWait);
}

std::expected<PictureBuffer, std::string> stillOfCast(ScreenCapture& capture, CastStreams& streams,
                                                      const CaptureFilter& filter, int width, int height) {
  if (const auto* display = std::get_if<DisplayFilter>(&filter); display && display->excludedWindowIds.empty())
    if (auto live = streams.still(display->displayId, width, height)) return std::move(*live);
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
  auto stream = capture.startStream(filter, {width, height, 30}, std::move(handlers));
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
