#include "app/platform/audio_capture/pulse_audio_capture.hpp"

#include <pthread.h>

#include <atomic>
#include <thread>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "app/support/uptime.hpp"

namespace zv::app::platform {
namespace {

class PulseCaptureStream : public AudioCaptureStream {
 public:
  PulseCaptureStream(pa_simple* stream, std::uint32_t rate, std::uint32_t channels, AudioCapture::Handler handler)
      : stream_(stream), rate_(rate), channels_(channels), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }
  ~PulseCaptureStream() override {
    stopping_ = true;
    thread_.join();  // a read returns within one buffer
    pa_simple_free(stream_);
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "zv-audio-in");
    const std::size_t frames = rate_ / 100;
    while (!stopping_) {
      AudioSampleBuffer buffer;
      buffer.sampleRate = rate_;
      buffer.channelsPerFrame = channels_;
      buffer.frames = frames;
      buffer.buffers.emplace_back(frames * channels_ * sizeof(float));
      int error = 0;
      if (pa_simple_read(stream_, buffer.buffers[0].data(), buffer.buffers[0].size(), &error) < 0) return;
      // The buffer's first frame was heard one buffer ago.
      buffer.ptsUs = support::uptimeMicros() - frames * 1000000 / rate_;
      handler_(buffer);
    }
  }

  pa_simple* stream_;
  std::uint32_t rate_;
  std::uint32_t channels_;
  AudioCapture::Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

PulseAudioCapture::PulseAudioCapture(std::string server) : server_(std::move(server)) {}

std::expected<std::unique_ptr<AudioCaptureStream>, std::string> PulseAudioCapture::start(std::uint32_t sampleRate,
                                                                                        std::uint32_t channels,
                                                                                        Handler handler) {
  if (sampleRate < 8000 || channels < 1 || channels > 8) return std::unexpected("unsupported sample format");
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sampleRate, static_cast<std::uint8_t>(channels)};
  // Small fragments: the host sends sound as it comes.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(sampleRate / 100 * channels * sizeof(float));
  int error = 0;
  pa_simple* stream = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "ZVRemote", PA_STREAM_RECORD,
                                    "@DEFAULT_MONITOR@", "system audio", &spec, nullptr, &attr, &error);
  if (!stream) return std::unexpected(std::string("PulseAudio: ") + pa_strerror(error));
  return std::make_unique<PulseCaptureStream>(stream, sampleRate, channels, std::move(handler));
}

}  // namespace zv::app::platform
