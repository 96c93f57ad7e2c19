#pragma once
// What the engine bridge needs of the client view's low-latency audio player, which the bridge owns for the
// service's life. (The decoder and the place its pictures go are below the bridge, in platform/hevc_decoder.) It
// may be called from any thread and takes its own lock.
#include <cstddef>
#include <cstdint>

namespace zv::app::bridge {

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Interleaved signed 16-bit PCM, valid only during the call. Dropped while muted.
  virtual void enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength, std::uint32_t sampleRate,
                                       std::uint8_t channels) = 0;
  // Ends playback until new audio arrives.
  virtual void stop() = 0;
  virtual void setMuted(bool muted) = 0;
  // Whether the user has muted the remote sound.
  virtual bool isMuted() const = 0;
};

}  // namespace zv::app::bridge
