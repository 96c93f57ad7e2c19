#include "app/platform/screen_capture/xcb_screen_capture.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <xcb/xcb.h>

#include "app/platform/screen_capture/xcb_grabber.hpp"
#include "app/platform/xcb/xcb_basics.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::platform {
namespace {

// Reads the source on its own thread every 1/fps s, and at once when a damage notice comes and the last changed
// picture is 1/fps s old or more: a change on a resting screen waits for no tick.
class XcbCaptureStream : public CaptureStream {
 public:
  XcbCaptureStream(std::unique_ptr<XcbGrabber> grabber, StreamConfiguration config, StreamHandlers handlers)
      : grabber_(std::move(grabber)), config_(config), handlers_(std::move(handlers)),
        stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
  }
  ~XcbCaptureStream() override {
    const std::uint64_t one = 1;
    if (write(stop_, &one, sizeof one) < 0) {
      // The descriptor is always writable once: nothing to do.
    }
    thread_.join();
    close(stop_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Woken { stop, readable, due };

  // Waits for the X connection, the stop or the time.
  Woken waitUntil(Clock::time_point due) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {grabber_->fileDescriptor(), POLLIN, 0}};
    const auto left = std::max(due - Clock::now(), Clock::duration::zero());
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(s.count()),
                           static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - s).count())};
    if (ppoll(fds, 2, &timeout, nullptr) <= 0) return Woken::due;
    if (fds[0].revents) return Woken::stop;
    return Woken::readable;
  }

  void run() {
    pthread_setname_np(pthread_self(), "zv-capture");
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max<int>(config_.fps, 1)));
    auto tick = Clock::now();
    auto lastChanged = tick - interval;
    bool noticed = false;
    for (;;) {
      noticed = grabber_->changeNoticed() || noticed;
      const auto now = Clock::now();
      const auto due = noticed ? std::min(tick, std::max(lastChanged + interval, now)) : tick;
      const Woken woken = waitUntil(due);
      if (woken == Woken::stop) return;
      if (woken == Woken::readable && Clock::now() < due) continue;
      const auto readAt = Clock::now();
      // The rhythm goes on from a tick, and starts again from a read that a notice brought forward; a late read
      // moves it instead of bunching frames up.
      tick = due == tick ? tick + interval : readAt + interval;
      if (tick < readAt) tick = readAt + interval;
      noticed = false;
      auto grabbed = grabber_->grab();
      if (!grabbed) {
        if (handlers_.onStopped) handlers_.onStopped(grabbed.error());
        return;
      }
      CapturedFrame frame;
      frame.ptsUs = support::uptimeMicros();
      if (*grabbed == XcbGrabber::Grab::Changed) {
        lastChanged = readAt;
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
  int stop_;  // an event descriptor, written once to end the thread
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
