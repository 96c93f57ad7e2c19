#include "app/platform/audio_recorder/pulse_microphone.hpp"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace zv::app::platform {
namespace {

constexpr float kSilenceDb = -160.0f;

class PulseRecorder : public AudioRecorder {
 public:
  PulseRecorder(std::string server, std::string path, AudioRecordingSettings settings)
      : server_(std::move(server)), path_(std::move(path)), settings_(settings) {}
  ~PulseRecorder() override { stop(); }

  bool prepareToRecord() override {
    if (stream_) return true;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, settings_.sampleRate, static_cast<std::uint8_t>(settings_.channels)};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = bufferBytes();
    int error = 0;
    stream_ = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "ZVRemote", PA_STREAM_RECORD, nullptr,
                            "voice input", &spec, nullptr, &attr, &error);
    if (!stream_) return false;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_ || std::fwrite(wavHeader(settings_.sampleRate, settings_.channels, 0).data(), 1, 44, file_) != 44) {
      release();
      return false;
    }
    return true;
  }

  bool record(std::chrono::milliseconds forDuration) override {
    if (!stream_ || thread_.joinable()) return false;
    const std::uint64_t limit =
        static_cast<std::uint64_t>(forDuration.count()) * settings_.sampleRate / 1000 * frameBytes();
    thread_ = std::thread([this, limit] { run(limit); });
    return true;
  }

  void stop() override {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (file_) {
      // The sizes are known only now.
      const auto header = wavHeader(settings_.sampleRate, settings_.channels, static_cast<std::uint32_t>(written_));
      std::fseek(file_, 0, SEEK_SET);
      std::fwrite(header.data(), 1, header.size(), file_);
    }
    release();
  }

  void updateMeters() override { meter_ = latest_.load(); }
  float averagePower(int channel) const override { return channel == 0 ? meter_ : kSilenceDb; }

 private:
  std::uint32_t frameBytes() const { return 2u * settings_.channels; }
  std::uint32_t bufferBytes() const { return settings_.sampleRate / 100 * frameBytes(); }

  void run(std::uint64_t limit) {
    pthread_setname_np(pthread_self(), "zv-voice-in");
    std::vector<std::int16_t> buffer(bufferBytes() / 2);
    while (!stopping_ && written_ < limit) {
      int error = 0;
      if (pa_simple_read(stream_, buffer.data(), bufferBytes(), &error) < 0) break;
      const std::size_t bytes = std::min<std::uint64_t>(bufferBytes(), limit - written_);
      if (std::fwrite(buffer.data(), 1, bytes, file_) != bytes) break;
      written_ += bytes;
      double sum = 0;
      for (std::size_t i = 0; i < buffer.size(); i += settings_.channels) sum += double(buffer[i]) * buffer[i];
      const double rms = std::sqrt(sum / double(buffer.size() / settings_.channels)) / 32768.0;
      latest_ = rms > 0 ? std::max(kSilenceDb, static_cast<float>(20.0 * std::log10(rms))) : kSilenceDb;
    }
  }

  void release() {
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  std::string server_;
  std::string path_;
  AudioRecordingSettings settings_;
  pa_simple* stream_ = nullptr;
  std::FILE* file_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::uint64_t written_ = 0;  // the thread's until it is joined
  std::atomic<float> latest_{kSilenceDb};
  float meter_ = kSilenceDb;
};

}  // namespace

std::expected<std::unique_ptr<AudioRecorder>, std::string> PulseMicrophone::makeRecorder(
    const std::string& path, const AudioRecordingSettings& settings) {
  if (settings.sampleRate < 8000 || settings.channels < 1 || settings.channels > 8) {
    return std::unexpected("unsupported sample format");
  }
  return std::make_unique<PulseRecorder>(server_, path, settings);
}

}  // namespace zv::app::platform
