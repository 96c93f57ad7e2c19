#include "app/client_view/low_latency_audio_player.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/support/uptime.hpp"

namespace zv::app::client_view {
namespace {

// Sample i of channel k of interleaved little-endian 16-bit bytes, as a float in [-1, 1).
float sampleAt(const std::uint8_t* bytes, std::size_t frame, std::uint32_t channel, std::uint32_t channels) {
  const std::size_t at = (frame * channels + channel) * 2;
  const auto value = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
  return static_cast<float>(value) / 32768.0f;
}

std::shared_ptr<platform::StereoBuffer> convert(const std::uint8_t* bytes, std::size_t frames,
                                                std::uint32_t rate, std::uint32_t channels) {
  const std::uint32_t right = channels > 1 ? 1 : 0;
  auto buffer = std::make_shared<platform::StereoBuffer>();
  if (rate == LowLatencyAudioPlayer::kCanonicalRate) {
    buffer->left.resize(frames);
    buffer->right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      buffer->left[i] = sampleAt(bytes, i, 0, channels);
      buffer->right[i] = sampleAt(bytes, i, right, channels);
    }
    return buffer;
  }
  const double step = static_cast<double>(rate) / LowLatencyAudioPlayer::kCanonicalRate;
  const auto out = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::round(static_cast<double>(frames) * LowLatencyAudioPlayer::kCanonicalRate / rate)));
  buffer->left.resize(out);
  buffer->right.resize(out);
  for (std::size_t j = 0; j < out; ++j) {
    const double p = step * static_cast<double>(j);
    const std::size_t i0 = std::min(static_cast<std::size_t>(p), frames - 1);
    const std::size_t i1 = std::min(i0 + 1, frames - 1);
    const auto f = static_cast<float>(p - static_cast<double>(i0));
    auto lerp = [&](std::uint32_t k) {
      const float a = sampleAt(bytes, i0, k, channels);
      return a + (sampleAt(bytes, i1, k, channels) - a) * f;
    };
    buffer->left[j] = lerp(0);
    buffer->right[j] = right ? lerp(right) : buffer->left[j];
  }
  return buffer;
}

}  // namespace

std::shared_ptr<LowLatencyAudioPlayer> LowLatencyAudioPlayer::create(std::shared_ptr<platform::AudioOutput> output,
                                                                     std::function<double()> uptime) {
  std::shared_ptr<LowLatencyAudioPlayer> player(new LowLatencyAudioPlayer(std::move(output), std::move(uptime)));
  std::weak_ptr<LowLatencyAudioPlayer> weak = player;
  player->output_->setOnConfigurationChange([weak] {
    if (auto self = weak.lock()) self->onConfigurationChange();
  });
  return player;
}

LowLatencyAudioPlayer::LowLatencyAudioPlayer(std::shared_ptr<platform::AudioOutput> output,
                                             std::function<double()> uptime)
    : output_(std::move(output)), uptime_(uptime ? std::move(uptime) : support::systemUptime) {}

LowLatencyAudioPlayer::~LowLatencyAudioPlayer() {
  output_->setOnConfigurationChange(nullptr);
  audioQueue_.close();
}

void LowLatencyAudioPlayer::enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength,
                                                    std::uint32_t sampleRate, std::uint8_t channels) {
  if (!pcm || channels == 0 || sampleRate < 8000) return;
  const std::size_t frames = byteLength / (2u * channels);
  if (frames < 1) return;
  const double now = uptime_();
  {
    std::lock_guard lock(stateLock_);
    sessionActive_ = true;
    if (now - lastRealAudioUptime_ > kPrerollGapSeconds) needsBurstPreroll_ = true;
    lastRealAudioUptime_ = now;
    if (mutedFlag_ || inFlightBuffers_ >= kMaxInFlightBuffers) return;
  }
  auto buffer = convert(reinterpret_cast<const std::uint8_t*>(pcm), frames, sampleRate, channels);
  {
    std::lock_guard lock(stateLock_);
    if (mutedFlag_ || !sessionActive_ || inFlightBuffers_ >= kMaxInFlightBuffers) return;
    ++inFlightBuffers_;
  }
  std::weak_ptr<LowLatencyAudioPlayer> weak = weak_from_this();
  audioQueue_.post([weak, buffer = std::move(buffer)]() mutable {
    if (auto self = weak.lock()) self->scheduleOnQueue(std::move(buffer));
  });
}

void LowLatencyAudioPlayer::scheduleOnQueue(std::shared_ptr<const platform::StereoBuffer> buffer) {
  bool play;
  {
    std::lock_guard lock(stateLock_);
    play = sessionActive_ && !mutedFlag_;
  }
  if (!play || !ensureEngineReady()) {
    lowerInFlight();
    return;
  }
  std::weak_ptr<LowLatencyAudioPlayer> weak = weak_from_this();
  auto completion = [weak] {
    if (auto self = weak.lock()) self->lowerInFlight();
  };
  bool preroll;
  {
    std::lock_guard lock(stateLock_);
    preroll = needsBurstPreroll_;
    needsBurstPreroll_ = false;
    if (preroll) ++inFlightBuffers_;  // beyond the limit: the lead-in is not a frame
  }
  if (preroll) {
    auto silence = std::make_shared<platform::StereoBuffer>();
    silence->left.assign(kPrerollFrames, 0.0f);
    silence->right.assign(kPrerollFrames, 0.0f);
    output_->schedule(std::move(silence), completion);
  }
  output_->schedule(std::move(buffer), completion);
}

// On the queue: true when the output plays.
bool LowLatencyAudioPlayer::ensureEngineReady() {
  bool muted;
  {
    std::lock_guard lock(stateLock_);
    muted = mutedFlag_;
  }
  const auto format = output_->outputFormat();
  if (!format || format->sampleRate <= 0 || format->channels < 1) return false;
  if (!output_->isRunning()) {
    {
      std::lock_guard lock(stateLock_);
      inFlightBuffers_ = 0;
      needsBurstPreroll_ = true;
    }
    nodeVolume_ = muted ? 0.0f : 1.0f;
    applyVolume();
    if (!output_->start()) return false;
    mixerVolume_ = muted ? 0.0f : 1.0f;
    applyVolume();
  }
  if (!output_->isRunning()) return false;
  return true;
}

void LowLatencyAudioPlayer::applyVolume() { output_->setVolume(nodeVolume_ * mixerVolume_); }

void LowLatencyAudioPlayer::lowerInFlight() {
  std::lock_guard lock(stateLock_);
  inFlightBuffers_ = std::max(0, inFlightBuffers_ - 1);
}

void LowLatencyAudioPlayer::setMuted(bool muted) {
  {
    std::lock_guard lock(stateLock_);
    mutedFlag_ = muted;
    if (muted) needsBurstPreroll_ = true;
  }
  std::weak_ptr<LowLatencyAudioPlayer> weak = weak_from_this();
  audioQueue_.post([weak, muted] {
    auto self = weak.lock();
    if (!self) return;
    self->nodeVolume_ = muted ? 0.0f : 1.0f;
    if (self->output_->isRunning()) {
      self->mixerVolume_ = muted ? 0.0f : 1.0f;
      if (muted) self->output_->stop();
    }
    self->applyVolume();
  });
}

bool LowLatencyAudioPlayer::isMuted() const {
  std::lock_guard lock(stateLock_);
  return mutedFlag_;
}

void LowLatencyAudioPlayer::stop() {
  {
    std::lock_guard lock(stateLock_);
    inFlightBuffers_ = 0;
    lastRealAudioUptime_ = 0;
    sessionActive_ = false;
    needsBurstPreroll_ = true;
  }
  std::weak_ptr<LowLatencyAudioPlayer> weak = weak_from_this();
  audioQueue_.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->output_->isRunning()) self->output_->stop();
  });
}

// On the output's thread: the output has stopped; buffers scheduled before are forgotten by the count.
void LowLatencyAudioPlayer::onConfigurationChange() {
  bool restart;
  {
    std::lock_guard lock(stateLock_);
    inFlightBuffers_ = 0;
    needsBurstPreroll_ = true;
    restart = !mutedFlag_ && sessionActive_;
  }
  std::weak_ptr<LowLatencyAudioPlayer> weak = weak_from_this();
  audioQueue_.post([weak, restart] {
    auto self = weak.lock();
    if (!self) return;
    if (self->output_->isRunning()) self->output_->stop();
    if (restart) self->ensureEngineReady();
  });
}

void LowLatencyAudioPlayer::drainQueueForTesting() {
  audioQueue_.sync([] {});
}

int LowLatencyAudioPlayer::inFlightBuffersForTesting() const {
  std::lock_guard lock(stateLock_);
  return inFlightBuffers_;
}

}  // namespace zv::app::client_view
