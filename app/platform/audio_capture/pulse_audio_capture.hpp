#pragma once
// System audio from PulseAudio without this program's own playback (the sound of a session it views, its own
// sounds): one record stream per playback stream of the default sink, on the sink's monitor narrowed to that
// stream, for every program but this one, mixed into 10 ms buffers of interleaved 32-bit float (silence while
// nothing plays) on the main loop's thread. The streams follow programs that start and stop playing and a new
// default sink. A sink of our own for our playback would not do: to be heard it has to be played into the
// default sink again, and its monitor then carries our sound once more.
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
