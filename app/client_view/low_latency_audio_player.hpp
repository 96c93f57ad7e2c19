#pragma once
// The host's sound on the viewing machine, with as little delay as the output allows. Every frame is converted
// on the calling thread into one 48 kHz stereo float buffer and scheduled from the player's own queue; latency
// is bounded by dropping (no more than 32 buffers wait), never by waiting. The player starts muted, and every
// new session starts muted; while muted, frames are dropped and the output is stopped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "app/bridge/client_media.hpp"
#include "app/platform/audio_output/audio_output.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::client_view {

class LowLatencyAudioPlayer final : public bridge::AudioPlayer,
                                    public std::enable_shared_from_this<LowLatencyAudioPlayer> {
 public:
  // Buffers counted as waiting beyond which frames are dropped.
  static constexpr int kMaxInFlightBuffers = 32;
  // A gap longer than this between frames puts a short silence ahead of the next buffer.
  static constexpr double kPrerollGapSeconds = 0.18;
  static constexpr std::size_t kPrerollFrames = 576;  // 12 ms at 48 kHz
  static constexpr std::uint32_t kCanonicalRate = 48000;

  // uptime: seconds of the monotonic clock (tests hand in their own).
  static std::shared_ptr<LowLatencyAudioPlayer> create(std::shared_ptr<platform::AudioOutput> output,
                                                       std::function<double()> uptime = {});
  ~LowLatencyAudioPlayer() override;

  // Any thread. The bytes are little-endian 16-bit samples and need not be aligned.
  void enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength, std::uint32_t sampleRate,
                               std::uint8_t channels) override;
  void stop() override;
  void setMuted(bool muted) override;
  bool isMuted() const override;

  // Waits until the queue has run what was posted before (tests).
  void drainQueueForTesting();
  int inFlightBuffersForTesting() const;

 private:
  LowLatencyAudioPlayer(std::shared_ptr<platform::AudioOutput> output, std::function<double()> uptime);
  void scheduleOnQueue(std::shared_ptr<const platform::StereoBuffer> buffer);
  bool ensureEngineReady();
  void onConfigurationChange();
  void lowerInFlight();
  void applyVolume();

  std::shared_ptr<platform::AudioOutput> output_;
  std::function<double()> uptime_;
  support::SerialQueue audioQueue_{"zv-audio-player"};

  mutable std::mutex stateLock_;
  bool mutedFlag_ = true;
  int inFlightBuffers_ = 0;
  double lastRealAudioUptime_ = 0;
  bool sessionActive_ = false;
  bool needsBurstPreroll_ = true;

  // On audioQueue_ only. The output stands in for both the engine and its one source node, whose volumes
  // multiply.
  float nodeVolume_ = 1.0f;
  float mixerVolume_ = 1.0f;
};

}  // namespace zv::app::client_view
