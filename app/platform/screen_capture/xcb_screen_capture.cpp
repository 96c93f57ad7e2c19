#include "app/platform/screen_capture/xcb_screen_capture.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <xcb/xcb.h>

#include "app/platform/screen_capture/xcb_grabber.hpp"
#include "app/platform/xcb/xcb_basics.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::platform {
namespace {

// Reads the source every 1/fps s on its own thread.
class XcbCaptureStream : public CaptureStream {
 public:
  XcbCaptureStream(std::unique_ptr<XcbGrabber> grabber, StreamConfiguration config, StreamHandlers handlers)
      : grabber_(std::move(grabber)), config_(config), handlers_(std::move(handlers)) {
    thread_ = std::thread([this] { run(); });
  }
  ~XcbCaptureStream() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "zv-capture");
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max<int>(config_.fps, 1)));
    auto next = Clock::now();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [&] { return stopping_; })) return;
      }
      next += interval;
      // A late frame moves the schedule instead of bunching frames up.
      if (next < Clock::now()) next = Clock::now() + interval;
      auto grabbed = grabber_->grab();
      if (!grabbed) {
        if (handlers_.onStopped) handlers_.onStopped(grabbed.error());
        return;
      }
      CapturedFrame frame;
      frame.ptsUs = support::uptimeMicros();
      if (*grabbed == XcbGrabber::Grab::Changed) {
        frame.status = FrameStatus::Complete;
        frame.picture = grabber_->convert(config_.width, config_.height);
        if (!frame.picture) continue;
      } else {
        frame.status = FrameStatus::Idle;
      }
      if (handlers_.onFrame) handlers_.onFrame(frame);
    }
  }

  std::unique_ptr<XcbGrabber> grabber_;
  StreamConfiguration config_;
  StreamHandlers handlers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

bool validSize(int width, int height) { return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0; }

}  // namespace

XcbScreenCapture::XcbScreenCapture(std::string display) : display_(std::move(display)) {}

XcbScreenCapture::~XcbScreenCapture() {
  if (queries_) xcb_disconnect(queries_);
}

std::expected<ShareableContent, std::string> XcbScreenCapture::shareableContent(bool onScreenWindowsOnly) {
  std::lock_guard lock(queriesMutex_);
  // One connection serves every query; a lost one is made again.
  if (queries_ && xcb_connection_has_error(queries_)) {
    xcb_disconnect(queries_);
    queries_ = nullptr;
  }
  if (!queries_) {
    const auto connection = connectToDisplay(display_);
    if (!connection) return std::unexpected(connection.error());
    queries_ = *connection;
  }
  auto displays = queryDisplays(queries_);
  if (!displays) return std::unexpected(displays.error());
  ShareableContent content;
  content.displays = std::move(*displays);
  content.windows = queryWindows(queries_, onScreenWindowsOnly);
  return content;
}

std::expected<std::unique_ptr<CaptureStream>, std::string> XcbScreenCapture::startStream(
    const CaptureFilter& filter, const StreamConfiguration& config, StreamHandlers handlers) {
  if (!validSize(config.width, config.height)) return std::unexpected("the output size must be positive and even");
  auto grabber = XcbGrabber::open(display_, filter);
  if (!grabber) return std::unexpected(grabber.error());
  return std::make_unique<XcbCaptureStream>(std::move(*grabber), config, std::move(handlers));
}

std::expected<PictureBuffer, std::string> XcbScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                         int height) {
  if (!validSize(width, height)) return std::unexpected("the output size must be positive and even");
  std::lock_guard lock(stillMutex_);
  // The still grabber stays for the next still of the same source: its damage tracking makes a still of an
  // unchanged screen free, and it saves the connection and shared memory a still would otherwise set up.
  if (stillGrabber_ && stillGrabber_->filter() != filter) stillGrabber_.reset();
  for (int attempt = 0;; ++attempt) {
    if (!stillGrabber_) {
      auto grabber = XcbGrabber::open(display_, filter);
      if (!grabber) return std::unexpected(grabber.error());
      stillGrabber_ = std::move(*grabber);
    }
    auto grabbed = stillGrabber_->grab();
    if (!grabbed) {
      stillGrabber_.reset();
      // A kept grabber may have lost its server or window since: one new try, then the error stands.
      if (attempt == 0) continue;
      return std::unexpected(grabbed.error());
    }
    if (*grabbed == XcbGrabber::Grab::Unavailable) return std::unexpected("the window is not shown");
    auto picture = stillGrabber_->convert(width, height);
    if (!picture) return std::unexpected("the picture could not be converted");
    return picture;
  }
}

}  // namespace zv::app::platform
