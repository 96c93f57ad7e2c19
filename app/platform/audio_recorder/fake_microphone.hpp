#pragma once
// A microphone for tests: the access answer, refusals to prepare or start, the level the meter reads, and the
// samples a recording writes to its file when it stops, all planted by the test; it records what it was asked.
#include <string>
#include <vector>

#include "app/platform/audio_recorder/audio_recorder.hpp"

namespace zv::app::platform {

class FakeMicrophone : public Microphone {
 public:
  MicrophoneAccess access() const override { return status; }
  bool requestAccess() override;
  std::expected<std::unique_ptr<AudioRecorder>, std::string> makeRecorder(
      const std::string& path, const AudioRecordingSettings& settings) override;

  MicrophoneAccess status = MicrophoneAccess::authorized;
  bool userAllows = true;  // the answer to a request while not determined
  int accessRequests = 0;
  bool refuseCreate = false;
  bool refusePrepare = false;
  bool refuseRecord = false;
  float power = -160;        // what every recorder's meter reads
  std::string samples;       // written (behind a WAV header) when a recording stops
  std::vector<std::string> paths;  // the file of every recorder made
  std::vector<std::chrono::milliseconds> durations;  // every record() call's limit
  int running = 0;           // recordings started and not stopped
};

}  // namespace zv::app::platform
