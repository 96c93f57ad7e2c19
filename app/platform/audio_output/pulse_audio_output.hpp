#pragma once
// Playback through PulseAudio: one playback stream of 48 kHz stereo float on a threaded main loop, with a
// 40 ms target buffer, so that sound plays as soon as it comes and waits little.
#include <string>

#include "app/platform/audio_output/audio_output.hpp"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace zv::app::platform {

class PulseAudioOutput : public AudioOutput {
 public:
  // server: a PulseAudio server address ("unix:/path"); empty for the user's default server.
  explicit PulseAudioOutput(std::string server = {});
  ~PulseAudioOutput() override;

  std::optional<OutputFormat> outputFormat() override;
  bool start() override;
  void stop() override;
  bool isRunning() override;
  void schedule(std::shared_ptr<const StereoBuffer> buffer, std::function<void()> completion) override;
  void setVolume(float volume) override;
  void setOnConfigurationChange(std::function<void()> handler) override;

 private:
  struct Pending;
  bool connectContext();
  void await(pa_operation* op);
  void closeStream();
  void writeWhatFits(std::size_t writable);
  void dropPending();
  void checkDefaultSink();
  void deviceChanged();
  static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void onStreamState(pa_stream* stream, void* self);
  static void onContextState(pa_context* context, void* self);

  std::string server_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  float volume_ = 1.0f;
  std::function<void()> onConfigurationChange_;
  std::unique_ptr<Pending> pending_;  // guarded by the main loop's lock
};

}  // namespace zv::app::platform
