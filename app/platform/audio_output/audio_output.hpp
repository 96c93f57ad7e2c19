#pragma once
// The sound output the audio player drives: an engine that is started and stopped, takes buffers of 48 kHz
// stereo float to play one after another, and says when each has been handed to the device.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv::app::platform {

// 48 kHz stereo, one plane a channel.
struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t frames() const { return left.size(); }
};

struct OutputFormat {
  double sampleRate = 0;
  std::uint32_t channels = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The device's format; none when there is no output device.
  virtual std::optional<OutputFormat> outputFormat() = 0;
  virtual bool start() = 0;  // false when the engine cannot start
  virtual void stop() = 0;   // buffers still waiting are dropped; their completions run
  virtual bool isRunning() = 0;
  // Plays buffer after those already scheduled; completion runs once it is played or dropped (on the output's
  // thread). Ignored (the completion runs at once) while stopped.
  virtual void schedule(std::shared_ptr<const StereoBuffer> buffer, std::function<void()> completion) = 0;
  virtual void setVolume(float volume) = 0;
  // Runs on the output's thread when the device changed; the engine has stopped by then.
  virtual void setOnConfigurationChange(std::function<void()> handler) = 0;
};

}  // namespace zv::app::platform
