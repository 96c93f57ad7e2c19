#include "app/platform/audio_capture/fake_audio_capture.hpp"

namespace zv::app::platform {

class FakeAudioCapture::Stream : public AudioCaptureStream {
 public:
  explicit Stream(FakeAudioCapture& owner) : owner_(owner) {}
  ~Stream() override {
    std::lock_guard lock(owner_.mutex_);
    owner_.running_ = false;
    owner_.handler_ = nullptr;
  }

 private:
  FakeAudioCapture& owner_;
};

std::expected<std::unique_ptr<AudioCaptureStream>, std::string> FakeAudioCapture::start(std::uint32_t, std::uint32_t,
                                                                                        Handler handler) {
  std::lock_guard lock(mutex_);
  ++starts_;
  running_ = true;
  handler_ = std::move(handler);
  return std::make_unique<Stream>(*this);
}

bool FakeAudioCapture::emitBuffer(const AudioSampleBuffer& buffer) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    handler = handler_;
  }
  handler(buffer);
  return true;
}

int FakeAudioCapture::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

bool FakeAudioCapture::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace zv::app::platform
