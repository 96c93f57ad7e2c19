#include "app/platform/wayland/wlr_screen_capture.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app/platform/wayland/wlr_frame_grabber.hpp"
#include "app/support/uptime.hpp"
#include "wlr-screencopy-unstable-v1-client.h"

namespace zv::app::platform {
namespace {

// Reads the output at most every 1/fps s on its own thread: each read waits for the next change, up to the next
// tick, and a tick without a change is an idle frame.
class WlrCaptureStream : public CaptureStream {
 public:
  WlrCaptureStream(std::unique_ptr<WlrFrameGrabber> grabber, StreamConfiguration config, StreamHandlers handlers)
      : grabber_(std::move(grabber)), config_(config), handlers_(std::move(handlers)) {
    thread_ = std::thread([this] { run(); });
  }
  ~WlrCaptureStream() override {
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
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      auto grabbed = grabber_->grab(static_cast<int>(wait));
      if (!grabbed) {
        if (handlers_.onStopped) handlers_.onStopped(grabbed.error());
        return;
      }
      CapturedFrame frame;
      frame.ptsUs = support::uptimeMicros();
      if (*grabbed == WlrFrameGrabber::Grab::Changed) {
        frame.picture = grabber_->convert(config_.width, config_.height);
        if (!frame.picture) continue;
      } else {
        frame.status = FrameStatus::Idle;
      }
      if (handlers_.onFrame) handlers_.onFrame(frame);
    }
  }

  std::unique_ptr<WlrFrameGrabber> grabber_;
  StreamConfiguration config_;
  StreamHandlers handlers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

bool validSize(int width, int height) { return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0; }

// The display a filter names; an error for what Wayland does not allow.
std::expected<std::uint32_t, std::string> displayOf(const CaptureFilter& filter) {
  const auto* display = std::get_if<DisplayFilter>(&filter);
  if (!display || !display->excludedWindowIds.empty()) return std::unexpected(WlrScreenCapture::kNoWindows);
  return display->displayId;
}

// A still's grabber waits this long for its first copy.
constexpr int kFirstCopyMs = 3000;

}  // namespace

WlrScreenCapture::WlrScreenCapture(std::string display) : display_(std::move(display)) {}

WlrScreenCapture::~WlrScreenCapture() = default;

bool WlrScreenCapture::offeredBy(const WaylandConnection& connection) {
  return connection.offers(zwlr_screencopy_manager_v1_interface.name) && connection.shm();
}

std::expected<ShareableContent, std::string> WlrScreenCapture::shareableContent(bool) {
  std::lock_guard lock(queriesMutex_);
  // One connection answers every query; a lost one is made again. Outputs that came or went since arrive first.
  if (queries_ && (!queries_->roundtrip() || queries_->broken())) queries_.reset();
  if (!queries_) {
    auto connection = WaylandConnection::open(display_);
    if (!connection) return std::unexpected(connection.error());
    queries_ = std::move(*connection);
  }
  ShareableContent content;
  content.displays = waylandDisplays(*queries_);
  if (content.displays.empty()) return std::unexpected("the compositor shows no output");
  return content;
}

std::expected<std::unique_ptr<CaptureStream>, std::string> WlrScreenCapture::startStream(
    const CaptureFilter& filter, const StreamConfiguration& config, StreamHandlers handlers) {
  if (!validSize(config.width, config.height)) return std::unexpected("the output size must be positive and even");
  auto display = displayOf(filter);
  if (!display) return std::unexpected(display.error());
  auto grabber = WlrFrameGrabber::open(display_, *display);
  if (!grabber) return std::unexpected(grabber.error());
  return std::make_unique<WlrCaptureStream>(std::move(*grabber), config, std::move(handlers));
}

std::expected<PictureBuffer, std::string> WlrScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                         int height) {
  if (!validSize(width, height)) return std::unexpected("the output size must be positive and even");
  auto display = displayOf(filter);
  if (!display) return std::unexpected(display.error());
  std::lock_guard lock(stillMutex_);
  if (stillGrabber_ && stillGrabber_->displayId() != *display) stillGrabber_.reset();
  for (int attempt = 0;; ++attempt) {
    const bool fresh = !stillGrabber_;
    if (fresh) {
      auto grabber = WlrFrameGrabber::open(display_, *display);
      if (!grabber) return std::unexpected(grabber.error());
      stillGrabber_ = std::move(*grabber);
    }
    // A kept grabber's pixels are current unless the output changed since: no wait for a change.
    auto grabbed = stillGrabber_->grab(fresh ? kFirstCopyMs : 0);
    if (grabbed && fresh && *grabbed == WlrFrameGrabber::Grab::Unchanged) grabbed = std::unexpected("the compositor sent no picture");
    if (!grabbed) {
      stillGrabber_.reset();
      // A kept grabber may have lost its compositor or output since: one new try, then the error stands.
      if (attempt == 0 && !fresh) continue;
      return std::unexpected(grabbed.error());
    }
    auto picture = stillGrabber_->convert(width, height);
    if (!picture) return std::unexpected("the picture could not be converted");
    return picture;
  }
}

}  // namespace zv::app::platform
