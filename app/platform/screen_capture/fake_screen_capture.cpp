#include "app/platform/screen_capture/fake_screen_capture.hpp"

#include <algorithm>

namespace zv::app::platform {

class FakeScreenCapture::Stream : public CaptureStream {
 public:
  Stream(FakeScreenCapture& owner, StreamHandlers handlers) : handlers_(std::move(handlers)), owner_(owner) {}
  ~Stream() override {
    std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.streams_, this);
  }
  StreamHandlers handlers_;

 private:
  FakeScreenCapture& owner_;
};

std::expected<ShareableContent, std::string> FakeScreenCapture::shareableContent(bool onScreenWindowsOnly) {
  std::lock_guard lock(mutex_);
  ++contentQueries_;
  if (failContent_) return std::unexpected("planted failure");
  ShareableContent content = content_;
  if (windowSource_) content.windows = windowSource_();
  if (onScreenWindowsOnly) std::erase_if(content.windows, [](const CaptureWindow& w) { return !w.onScreen; });
  return content;
}

std::expected<std::unique_ptr<CaptureStream>, std::string> FakeScreenCapture::startStream(
    const CaptureFilter& filter, const StreamConfiguration& config, StreamHandlers handlers) {
  std::lock_guard lock(mutex_);
  ++startAttempts_;
  if (failNextStart_) {
    failNextStart_ = false;
    return std::unexpected("planted failure");
  }
  starts_.push_back({filter, config});
  auto stream = std::make_unique<Stream>(*this, std::move(handlers));
  streams_.push_back(stream.get());
  return stream;
}

std::expected<PictureBuffer, std::string> FakeScreenCapture::captureStill(const CaptureFilter& filter, int width,
                                                                          int height) {
  std::lock_guard lock(mutex_);
  stills_.emplace_back(width, height);
  stillFilters_.push_back(filter);
  if (failStills_) return std::unexpected("planted failure");
  return I420Picture::create(width, height);
}

void FakeScreenCapture::setContent(ShareableContent content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

void FakeScreenCapture::mirrorWindows(std::function<std::vector<CaptureWindow>()> source) {
  std::lock_guard lock(mutex_);
  windowSource_ = std::move(source);
}

void FakeScreenCapture::failContent(bool fail) {
  std::lock_guard lock(mutex_);
  failContent_ = fail;
}

void FakeScreenCapture::failNextStart() {
  std::lock_guard lock(mutex_);
  failNextStart_ = true;
}

void FakeScreenCapture::failStills(bool fail) {
  std::lock_guard lock(mutex_);
  failStills_ = fail;
}

bool FakeScreenCapture::emitFrame(const CapturedFrame& frame) {
  std::function<void(const CapturedFrame&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (streams_.empty()) return false;
    handler = streams_.back()->handlers_.onFrame;
  }
  if (handler) handler(frame);
  return true;
}

bool FakeScreenCapture::emitStop(const std::string& error) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (streams_.empty()) return false;
    handler = streams_.back()->handlers_.onStopped;
  }
  if (handler) handler(error);
  return true;
}

std::vector<FakeScreenCapture::Started> FakeScreenCapture::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<std::pair<int, int>> FakeScreenCapture::stills() const {
  std::lock_guard lock(mutex_);
  return stills_;
}

std::vector<CaptureFilter> FakeScreenCapture::stillFilters() const {
  std::lock_guard lock(mutex_);
  return stillFilters_;
}

int FakeScreenCapture::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(streams_.size());
}

int FakeScreenCapture::startAttempts() const {
  std::lock_guard lock(mutex_);
  return startAttempts_;
}

int FakeScreenCapture::contentQueries() const {
  std::lock_guard lock(mutex_);
  return contentQueries_;
}

}  // namespace zv::app::platform
