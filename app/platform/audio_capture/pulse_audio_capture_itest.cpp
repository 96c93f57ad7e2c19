// System-audio capture against a real sound server: what the output plays into the null sink comes back
// through the sink's monitor at the frequency it was played.
#include "app/platform/audio_capture/pulse_audio_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include <gtest/gtest.h>

#include "app/platform/audio_output/pulse_audio_output.hpp"
#include "app/platform/testing/pulse_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

std::shared_ptr<StereoBuffer> tone(double hz, std::size_t frames, std::size_t& phase) {
  auto buffer = std::make_shared<StereoBuffer>();
  for (std::size_t i = 0; i < frames; ++i, ++phase) {
    const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * phase / 48000.0));
    buffer->left.push_back(v);
    buffer->right.push_back(v);
  }
  return buffer;
}

// The frequency of a tone from the median spacing of its upward zero crossings, so that a gap in the
// playback (an underrun on a loaded machine) does not move it.
double frequencyOf(const std::vector<float>& samples, double rate) {
  std::vector<std::size_t> spacings;
  std::size_t previous = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0 && samples[i] - samples[i - 1] > 0.01f) {
      if (previous) spacings.push_back(i - previous);
      previous = i;
    }
  if (spacings.size() < 10) return 0;
  std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
  return rate / static_cast<double>(spacings[spacings.size() / 2]);
}

TEST(PulseAudioCapture, HearsWhatIsPlayedOnTheDefaultSink) {
  testing::PulseServer server;
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start";

  PulseAudioCapture capture(server.address());
  std::mutex mutex;
  std::vector<float> heard;  // the left channel
  bool wellFormed = true;
  auto stream = capture.start(48000, 2, [&](const AudioSampleBuffer& b) {
    std::lock_guard lock(mutex);
    wellFormed = wellFormed && b.isFloat && !b.nonInterleaved && b.channelsPerFrame == 2 && b.bitsPerChannel == 32 &&
                 b.sampleRate == 48000 && b.buffers.size() == 1 && b.buffers[0].size() == b.frames * 8;
    for (std::size_t i = 0; i < b.frames; ++i) {
      float v;
      std::memcpy(&v, b.buffers[0].data() + i * 8, 4);
      heard.push_back(v);
    }
  });
  ASSERT_TRUE(stream) << stream.error();

  PulseAudioOutput output(server.address());
  ASSERT_TRUE(output.start());
  std::size_t phase = 0;
  // Two seconds of 1 kHz, scheduled in 10 ms buffers as fast as the output takes them.
  std::atomic<int> completed{0};
  for (int i = 0; i < 200; ++i) {
    output.schedule(tone(1000, 480, phase), [&] { ++completed; });
    testing::waitFor([&] { return completed >= i - 8; });
  }
  ASSERT_TRUE(testing::waitFor([&] {
    std::lock_guard lock(mutex);
    return heard.size() > 48000;
  }));
  stream->reset();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(wellFormed);
  EXPECT_NEAR(frequencyOf(heard, 48000), 1000, 25);  // one sample of spacing is 2.1%
}

TEST(PulseAudioCapture, RefusesAnUnusableFormatOrServer) {
  PulseAudioCapture capture("unix:/nonexistent/zv-no-server");
  EXPECT_FALSE(capture.start(48000, 2, [](const AudioSampleBuffer&) {}));
  EXPECT_FALSE(capture.start(4000, 2, [](const AudioSampleBuffer&) {}));
  EXPECT_FALSE(capture.start(48000, 0, [](const AudioSampleBuffer&) {}));
}

}  // namespace
}  // namespace zv::app::platform
