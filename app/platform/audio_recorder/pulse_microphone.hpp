#pragma once
// The microphone over PulseAudio: a record stream on the default source, written to the file on a thread of its
// own in 10 ms buffers, each of which also gives the meter its level. PulseAudio asks no permission of its
// clients, so access is always authorised here.
#include <string>

#include "app/platform/audio_recorder/audio_recorder.hpp"

namespace zv::app::platform {

class PulseMicrophone : public Microphone {
 public:
  // server: a PulseAudio server address ("unix:/path"); empty for the user's default server.
  explicit PulseMicrophone(std::string server = {}) : server_(std::move(server)) {}
  MicrophoneAccess access() const override { return MicrophoneAccess::authorized; }
  bool requestAccess() override { return true; }
  std::expected<std::unique_ptr<AudioRecorder>, std::string> makeRecorder(
      const std::string& path, const AudioRecordingSettings& settings) override;

 private:
  std::string server_;
};

}  // namespace zv::app::platform
