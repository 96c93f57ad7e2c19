#pragma once
// Audio capture for tests: records starts and stops, and hands the test's buffers to the running stream.
#include <mutex>

#include "app/platform/audio_capture/audio_capture.hpp"

namespace zv::app::platform {

class FakeAudioCapture : public AudioCapture {
 public:
  std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(std::uint32_t sampleRate,
                                                                       std::uint32_t channels,
                                                                       Handler handler) override;
  // Runs the running stream's handler on the calling thread; false when none runs.
  bool emitBuffer(const AudioSampleBuffer& buffer);
  int starts() const;
  bool running() const;

 private:
  class Stream;
  mutable std::mutex mutex_;
  Handler handler_;
  bool running_ = false;
  int starts_ = 0;
};

}  // namespace zv::app::platform
