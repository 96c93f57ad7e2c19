#pragma once
// Capture of the sound the system plays, as buffers with their own description of the samples.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv::app::platform {

// One buffer of captured sound and how its bytes are laid out.
struct AudioSampleBuffer {
  double sampleRate = 48000;
  bool isFloat = true;          // 32-bit float, else signed integers
  bool nonInterleaved = false;  // one buffer per channel
  std::uint32_t channelsPerFrame = 2;
  std::uint32_t bitsPerChannel = 32;
  std::size_t frames = 0;
  std::vector<std::vector<std::uint8_t>> buffers;  // little-endian samples
  std::uint64_t ptsUs = 0;                         // system uptime of the first frame
};

class AudioCaptureStream {
 public:
  // Stops the capture; no handler runs after this returns.
  virtual ~AudioCaptureStream() = default;
};

class AudioCapture {
 public:
  using Handler = std::function<void(const AudioSampleBuffer&)>;
  virtual ~AudioCapture() = default;
  // Starts capturing at the rate and channel count asked for; the handler runs on the capture's thread.
  virtual std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(std::uint32_t sampleRate,
                                                                               std::uint32_t channels,
                                                                               Handler handler) = 0;
};

}  // namespace zv::app::platform
