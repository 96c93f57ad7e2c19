#include "app/platform/audio_recorder/fake_microphone.hpp"

#include <fstream>

namespace zv::app::platform {
namespace {

class FakeRecorder : public AudioRecorder {
 public:
  FakeRecorder(FakeMicrophone& mic, std::string path) : mic_(mic), path_(std::move(path)) {}
  ~FakeRecorder() override { stop(); }
  bool prepareToRecord() override {
    if (mic_.refusePrepare) return false;
    std::ofstream(path_, std::ios::binary) << wavHeader(16000, 1, 0);
    return true;
  }
  bool record(std::chrono::milliseconds forDuration) override {
    mic_.durations.push_back(forDuration);
    if (mic_.refuseRecord) return false;
    recording_ = true;
    ++mic_.running;
    return true;
  }
  void stop() override {
    if (!recording_) return;
    recording_ = false;
    --mic_.running;
    std::ofstream(path_, std::ios::binary)
        << wavHeader(16000, 1, static_cast<std::uint32_t>(mic_.samples.size())) << mic_.samples;
  }
  void updateMeters() override { meter_ = mic_.power; }
  float averagePower(int) const override { return meter_; }

 private:
  FakeMicrophone& mic_;
  std::string path_;
  bool recording_ = false;
  float meter_ = -160;
};

}  // namespace

bool FakeMicrophone::requestAccess() {
  ++accessRequests;
  if (status == MicrophoneAccess::notDetermined) {
    status = userAllows ? MicrophoneAccess::authorized : MicrophoneAccess::denied;
  }
  return status == MicrophoneAccess::authorized;
}

std::expected<std::unique_ptr<AudioRecorder>, std::string> FakeMicrophone::makeRecorder(
    const std::string& path, const AudioRecordingSettings&) {
  if (refuseCreate) return std::unexpected("no recorder");
  paths.push_back(path);
  return std::make_unique<FakeRecorder>(*this, path);
}

}  // namespace zv::app::platform
