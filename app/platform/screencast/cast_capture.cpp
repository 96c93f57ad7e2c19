#include "app/platform/screencast/cast_capture.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace zv::app::platform {
namespace {

// How long a still waits for the cast's first picture.
constexpr auto kStillWait = std::chrono::seconds(5);

}  // namespace

const char* const kNoWindowsOnWayland = "a Wayland compositor does not let other clients capture windows";

std::expected<PictureBuffer, std::string> stillOfCast(ScreenCapture& capture, const CaptureFilter& filter, int width,
                                                      int height) {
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
