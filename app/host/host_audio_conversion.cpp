#include "app/host/host_audio_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace zv::app::host {
namespace {

// Reads input samples of one type (float or int16) by frame and channel, clamping positions into the buffers
// that are there, as a short or oddly laid-out buffer must still give a value.
template <typename Sample>
class SampleReader {
 public:
  SampleReader(const platform::AudioSampleBuffer& buffer, bool planar, std::uint32_t channels)
      : buffers_(buffer.buffers), planar_(planar), channels_(channels) {}

  Sample at(std::size_t frame, std::uint32_t channel) const {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
    if (planar_) {
      bytes = &buffers_[std::min<std::size_t>(channel, buffers_.size() - 1)];
      position = frame;
    } else {
      bytes = &buffers_[0];
      position = frame * channels_ + std::min(channel, channels_ - 1);
    }
    const std::size_t count = bytes->size() / sizeof(Sample);
    if (count == 0) return Sample{};
    Sample value;
    std::memcpy(&value, bytes->data() + std::min(position, count - 1) * sizeof(Sample), sizeof(Sample));
    if constexpr (std::is_floating_point_v<Sample>) {
      if (!std::isfinite(value)) return 0;
    }
    return value;
  }

 private:
  const std::vector<std::vector<std::uint8_t>>& buffers_;
  bool planar_;
  std::uint32_t channels_;
};

// Integer input is averaged in whole numbers (truncating toward zero), float input in floats.
template <typename Sample>
using Wide = std::conditional_t<std::is_floating_point_v<Sample>, float, int>;

template <typename Sample>
std::int16_t toInt16(Wide<Sample> v) {
  if constexpr (std::is_floating_point_v<Sample>) {
    if (v >= 1.0f) return 32767;
    return static_cast<std::int16_t>(std::max(v, -1.0f) * 32767.0f);
  } else {
    return static_cast<std::int16_t>(v);
  }
}

struct Layout {
  std::uint32_t inputRate;
  std::uint32_t inputChannels;
  std::uint32_t outputRate;
  std::uint8_t outputChannels;
  bool halving;
  std::size_t chunkFrames;
};

Layout layoutFor(const platform::AudioSampleBuffer& buffer, bool isRelay) {
  Layout l{};
  l.inputRate = std::isfinite(buffer.sampleRate) && buffer.sampleRate >= 8000
                    ? static_cast<std::uint32_t>(std::min(buffer.sampleRate, 4.0e9))
                    : 8000;
  l.inputChannels = std::max<std::uint32_t>(buffer.channelsPerFrame, 1);
  l.halving = isRelay && l.inputRate >= 44000;
  l.outputRate = l.halving ? l.inputRate / 2 : l.inputRate;
  l.outputChannels = isRelay || l.inputChannels == 1 ? 1 : 2;
  if (isRelay) {
    l.chunkFrames = l.halving ? 1024 : 512;
  } else {
    l.chunkFrames = l.outputChannels == 1 ? 512 : 256;
  }
  return l;
}

template <typename Sample>
void convertChunks(const platform::AudioSampleBuffer& buffer, const SampleReader<Sample>& in, const Layout& l,
                   std::uint64_t ptsUs, int& silentChunks, const HostAudioConverter::Sink& sink) {
  using W = Wide<Sample>;
  // One frame reduced to the single relay channel.
  auto mono = [&](std::size_t frame) -> W {
    if (l.inputChannels == 1) return in.at(frame, 0);
    return (static_cast<W>(in.at(frame, 0)) + static_cast<W>(in.at(frame, 1))) / 2;
  };
  std::array<std::uint8_t, 2048> bytes;  // 512 output frames of two channels at most
  const std::size_t frames = buffer.frames;
  for (std::size_t start = 0; start < frames; start += l.chunkFrames) {
    const std::size_t n = std::min(frames - start, l.chunkFrames);
    const std::size_t outFrames = l.halving ? std::max<std::size_t>(n / 2, 1) : n;
    std::size_t length = 0;
    int peak = 0;
    auto put = [&](W value) {
      const std::int16_t s = toInt16<Sample>(value);
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      const auto u = static_cast<std::uint16_t>(s);
      bytes[length++] = static_cast<std::uint8_t>(u & 0xff);
      bytes[length++] = static_cast<std::uint8_t>(u >> 8);
    };
    for (std::size_t j = 0; j < outFrames; ++j) {
      if (l.halving) {
        const std::size_t a = start + 2 * j;
        const std::size_t b = std::min(a + 1, frames - 1);
        put((mono(a) + mono(b)) / 2);
      } else if (l.outputChannels == 1) {
        put(mono(start + j));
      } else {
        for (std::uint32_t k = 0; k < 2; ++k) put(in.at(start + j, std::min(k, l.inputChannels - 1)));
      }
    }
    if (peak >= HostAudioConverter::kSilenceThreshold) {
      silentChunks = 0;
    } else if (++silentChunks > HostAudioConverter::kMaxSilentChunks) {
      continue;
    }
    std::uint64_t chunkPts;
    if (__builtin_add_overflow(ptsUs, static_cast<std::uint64_t>(start) * 1000000 / l.inputRate, &chunkPts)) return;
    sink({std::span<const std::uint8_t>(bytes.data(), length), chunkPts, l.outputRate, l.outputChannels});
  }
}

}  // namespace

void HostAudioConverter::convertAndPushAudio(const platform::AudioSampleBuffer& buffer, std::uint64_t ptsUs,
                                             bool isRelay, const Sink& sink) {
  if (buffer.frames == 0 || buffer.buffers.empty()) return;
  if (std::none_of(buffer.buffers.begin(), buffer.buffers.end(), [](const auto& b) { return !b.empty(); })) return;
  const Layout layout = layoutFor(buffer, isRelay);
  const bool planar = buffer.nonInterleaved || buffer.buffers.size() > 1;
  if (buffer.isFloat && buffer.bitsPerChannel == 32) {
    convertChunks(buffer, SampleReader<float>(buffer, planar, layout.inputChannels), layout, ptsUs,
                  audioSilenceChunks_, sink);
  } else if (!buffer.isFloat && buffer.bitsPerChannel == 16) {
    convertChunks(buffer, SampleReader<std::int16_t>(buffer, planar, layout.inputChannels), layout, ptsUs,
                  audioSilenceChunks_, sink);
  }
}

}  // namespace zv::app::host
