#pragma once
// The host's system sound as the core carries it: chunks of interleaved signed 16-bit little-endian PCM, each
// with its own presentation time. On a relay route the sound goes mono and, from 44 kHz up, to half the rate;
// long silence is not sent. No resampling filter: each output sample comes from at most four input samples.
#include <cstdint>
#include <functional>
#include <span>

#include "app/platform/audio_capture/audio_capture.hpp"

namespace zv::app::host {

struct HostAudioChunk {
  std::span<const std::uint8_t> pcm16;  // valid only during the call
  std::uint64_t ptsUs = 0;
  std::uint32_t sampleRate = 0;
  std::uint8_t channels = 0;
};

// Runs on the host's media queue only: the silence count is its one state.
class HostAudioConverter {
 public:
  using Sink = std::function<void(const HostAudioChunk&)>;

  // A silent chunk: one whose largest magnitude is below this.
  static constexpr int kSilenceThreshold = 12;
  // Consecutive silent chunks that are still sent.
  static constexpr int kMaxSilentChunks = 12;

  // Turns one captured buffer into chunks for sink. Buffers without frames, without data, or in a sample format
  // other than 32-bit float or signed 16-bit are dropped.
  void convertAndPushAudio(const platform::AudioSampleBuffer& buffer, std::uint64_t ptsUs, bool isRelay,
                           const Sink& sink);
  // A session starts or audio is switched: the silence count starts again.
  void resetSilence() { audioSilenceChunks_ = 0; }

 private:
  int audioSilenceChunks_ = 0;
};

}  // namespace zv::app::host
