#include "app/host/host_audio_conversion.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

using platform::AudioSampleBuffer;

struct Sent {
  std::vector<std::int16_t> samples;
  std::uint64_t ptsUs;
  std::uint32_t rate;
  int channels;
};

std::vector<Sent> convert(HostAudioConverter& converter, const AudioSampleBuffer& buffer, bool relay,
                          std::uint64_t pts = 1000) {
  std::vector<Sent> sent;
  converter.convertAndPushAudio(buffer, pts, relay, [&](const HostAudioChunk& c) {
    Sent s{{}, c.ptsUs, c.sampleRate, c.channels};
    for (std::size_t i = 0; i + 1 < c.pcm16.size(); i += 2)
      s.samples.push_back(static_cast<std::int16_t>(c.pcm16[i] | (c.pcm16[i + 1] << 8)));  // little-endian
    sent.push_back(std::move(s));
  });
  return sent;
}

template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Planar float: one buffer a channel, each channel's samples given by fn(frame, channel).
template <typename Fn>
AudioSampleBuffer planarFloat(double rate, std::uint32_t channels, std::size_t frames, Fn fn) {
  AudioSampleBuffer b;
  b.sampleRate = rate;
  b.isFloat = true;
  b.nonInterleaved = true;
  b.channelsPerFrame = channels;
  b.bitsPerChannel = 32;
  b.frames = frames;
  for (std::uint32_t k = 0; k < channels; ++k) {
    std::vector<float> plane;
    for (std::size_t i = 0; i < frames; ++i) plane.push_back(fn(i, k));
    b.buffers.push_back(bytesOf(plane));
  }
  return b;
}

AudioSampleBuffer interleavedInt16(double rate, std::uint32_t channels, const std::vector<std::int16_t>& samples) {
  AudioSampleBuffer b;
  b.sampleRate = rate;
  b.isFloat = false;
  b.channelsPerFrame = channels;
  b.bitsPerChannel = 16;
  b.frames = samples.size() / channels;
  b.buffers.push_back(bytesOf(samples));
  return b;
}

const auto loud = [](std::size_t i, std::uint32_t k) { return ((i + k) % 2 ? 0.25f : -0.25f); };

TEST(HostAudioConversion, ChunkShapesByRouteAndRate) {
  struct Case {
    const char* name;
    double rate;
    std::uint32_t channels;
    bool relay;
    std::size_t frames;
    std::size_t chunks;
    std::size_t firstChunkSamples;
    std::uint32_t outRate;
    int outChannels;
    std::uint64_t secondChunkPts;  // pts 1000 plus the second chunk's offset
  };
  const Case cases[] = {
      {"48k stereo direct", 48000, 2, false, 1024, 4, 512, 48000, 2, 1000 + 256 * 1000000 / 48000},
      {"48k stereo relay", 48000, 2, true, 2048, 2, 512, 24000, 1, 1000 + 1024 * 1000000 / 48000},
      {"44.1k relay halves", 44100, 2, true, 1024, 1, 512, 22050, 1, 0},
      {"32k relay keeps its rate", 32000, 2, true, 1024, 2, 512, 32000, 1, 1000 + 512 * 1000000 / 32000},
      {"48k mono direct", 48000, 1, false, 1024, 2, 512, 48000, 1, 1000 + 512 * 1000000 / 48000},
      {"rate 0 reads as 8000", 0, 2, false, 512, 2, 512, 8000, 2, 1000 + 256 * 1000000 / 8000},
      {"six channels direct: two out", 48000, 6, false, 256, 1, 512, 48000, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostAudioConverter converter;
    const auto sent = convert(converter, planarFloat(c.rate, c.channels, c.frames, loud), c.relay);
    ASSERT_EQ(sent.size(), c.chunks);
    EXPECT_EQ(sent[0].samples.size(), c.firstChunkSamples);
    EXPECT_EQ(sent[0].rate, c.outRate);
    EXPECT_EQ(sent[0].channels, c.outChannels);
    EXPECT_EQ(sent[0].ptsUs, 1000u);
    if (c.chunks > 1) {
      EXPECT_EQ(sent[1].ptsUs, c.secondChunkPts);
    }
  }
}

TEST(HostAudioConversion, FloatSamplesClampAndTruncate) {
  HostAudioConverter converter;
  const std::vector<float> values = {1.5f, -1.5f, 0.5f, -0.5f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.99999f};
  const auto sent = convert(converter, planarFloat(48000, 1, values.size(), [&](std::size_t i, std::uint32_t) {
                              return values[i];
                            }),
                            false);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].samples, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 32767, -32767, 0, 32766}));
}

TEST(HostAudioConversion, IntegerRelayAveragesTruncatingTowardZero) {
  HostAudioConverter converter;
  // 48 kHz stereo on a relay: frames (-3, 0), (100, 101), (-20, -21), (7, 8), (1000, 1000).
  const auto sent =
      convert(converter, interleavedInt16(48000, 2, {-3, 0, 100, 101, -20, -21, 7, 8, 1000, 1000}), true);
  ASSERT_EQ(sent.size(), 1u);
  // Mono per frame: -1, 100, -20, 7, 1000; halved pairs: (-1 + 100) / 2 = 49, (-20 + 7) / 2 = -6; the fifth
  // frame is not used.
  EXPECT_EQ(sent[0].samples, (std::vector<std::int16_t>{49, -6}));
  // Without halving (32 kHz) each frame is its own mono sample.
  HostAudioConverter other;
  const auto plain = convert(other, interleavedInt16(32000, 2, {-3, 0, 100, 101}), true);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].samples, (std::vector<std::int16_t>{-1, 100}));
}

TEST(HostAudioConversion, OnlyTwelveSilentChunksInARowAreSent) {
  HostAudioConverter converter;
  const auto quiet = [](std::size_t, std::uint32_t) { return 11.0f / 32767; };  // peak 10 after truncation
  // 13 silent chunks of 256 frames: the first 12 go.
  EXPECT_EQ(convert(converter, planarFloat(48000, 2, 13 * 256, quiet), false).size(), 12u);
  EXPECT_TRUE(convert(converter, planarFloat(48000, 2, 256, quiet), false).empty());
  // A chunk with peak 12 goes and starts the count again.
  const auto twelve = [](std::size_t i, std::uint32_t) { return i == 0 ? 12.5f / 32767 : 0.0f; };
  EXPECT_EQ(convert(converter, planarFloat(48000, 2, 256, twelve), false).size(), 1u);
  EXPECT_EQ(convert(converter, planarFloat(48000, 2, 12 * 256, quiet), false).size(), 12u);
  converter.resetSilence();
  EXPECT_EQ(convert(converter, planarFloat(48000, 2, 256, quiet), false).size(), 1u);
}

TEST(HostAudioConversion, UnusableBuffersGiveNothing) {
  auto float64 = planarFloat(48000, 2, 256, loud);
  float64.bitsPerChannel = 64;
  auto int24 = interleavedInt16(48000, 2, std::vector<std::int16_t>(512, 1000));
  int24.bitsPerChannel = 24;
  auto noFrames = planarFloat(48000, 2, 256, loud);
  noFrames.frames = 0;
  auto emptyBuffers = planarFloat(48000, 2, 0, loud);
  emptyBuffers.frames = 256;
  AudioSampleBuffer noBuffers;
  noBuffers.frames = 256;
  for (const auto* b : {&float64, &int24, &noFrames, &emptyBuffers, &noBuffers}) {
    HostAudioConverter converter;
    EXPECT_TRUE(convert(converter, *b, false).empty());
  }
}

TEST(HostAudioConversion, AShortBufferRepeatsItsLastSampleAndATimeOverflowStops) {
  // An interleaved buffer that claims more frames than it holds reads its last sample for the rest.
  HostAudioConverter converter;
  auto b = interleavedInt16(48000, 2, {500, 600});
  b.frames = 3;
  const auto sent = convert(converter, b, false);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].samples, (std::vector<std::int16_t>{500, 600, 600, 600, 600, 600}));
  // A chunk whose time would pass the largest value ends the buffer.
  HostAudioConverter late;
  EXPECT_EQ(convert(late, planarFloat(48000, 2, 512, loud), false, UINT64_MAX - 10).size(), 1u);
}

}  // namespace
}  // namespace zv::app::host
