#pragma once
// System audio from PulseAudio: a record stream on the monitor of the default sink, read in 10 ms buffers of
// interleaved 32-bit float on a thread of its own.
#include <string>

#include "app/platform/audio_capture/audio_capture.hpp"

namespace zv::app::platform {

class PulseAudioCapture : public AudioCapture {
 public:
  // server: a PulseAudio server address ("unix:/path"); empty for the user's default server.
  explicit PulseAudioCapture(std::string server = {});
  std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(std::uint32_t sampleRate,
                                                                       std::uint32_t channels,
                                                                       Handler handler) override;

 private:
  std::string server_;
};

}  // namespace zv::app::platform
