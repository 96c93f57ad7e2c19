// System-audio capture against a real sound server: what another program plays into the null sink comes back
// through the sink's monitor at the frequency it was played, and what this program plays itself does not.
#include "app/platform/audio_capture/pulse_audio_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/audio_output/pulse_audio_output.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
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

// The power of one frequency in samples (Goertzel), per sample.
double powerAt(const std::vector<float>& samples, double hz, double rate) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(std::max<std::size_t>(samples.size(), 1));
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

// Two seconds of a tone as raw 48 kHz stereo float, for another program to play.
std::string toneFile(const std::string& folder, double hz) {
  const std::string path = folder + "/tone.raw";
  std::size_t phase = 0;
  const auto buffer = tone(hz, 96000, phase);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < buffer->left.size(); ++i) {
    out.write(reinterpret_cast<const char*>(&buffer->left[i]), 4);
    out.write(reinterpret_cast<const char*>(&buffer->right[i]), 4);
  }
  return path;
}

class Heard {
 public:
  AudioCapture::Handler handler() {
    return [this](const AudioSampleBuffer& b) {
      std::lock_guard lock(mutex_);
      wellFormed_ = wellFormed_ && b.isFloat && !b.nonInterleaved && b.channelsPerFrame == 2 &&
                    b.bitsPerChannel == 32 && b.sampleRate == 48000 && b.buffers.size() == 1 &&
                    b.buffers[0].size() == b.frames * 8;
      for (std::size_t i = 0; i < b.frames; ++i) {
        float v;
        std::memcpy(&v, b.buffers[0].data() + i * 8, 4);
        left_.push_back(v);
      }
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return left_.size();
  }
  // The samples from index from on.
  std::vector<float> since(std::size_t from) {
    std::lock_guard lock(mutex_);
    return {left_.begin() + static_cast<std::ptrdiff_t>(std::min(from, left_.size())), left_.end()};
  }
  bool wellFormed() {
    std::lock_guard lock(mutex_);
    return wellFormed_;
  }

 private:
  std::mutex mutex_;
  std::vector<float> left_;
  bool wellFormed_ = true;
};

TEST(PulseAudioCapture, HearsOtherProgramsButNotItsOwnPlayback) {
  testing::PulseServer server;
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());

  PulseAudioCapture capture(server.address());
  Heard heard;
  auto stream = capture.start(48000, 2, heard.handler());
  ASSERT_TRUE(stream) << stream.error();

  // Our own 1 kHz tone, played on the default sink for the whole test, in 10 ms buffers as fast as the output
  // takes them.
  PulseAudioOutput output(server.address());
  ASSERT_TRUE(output.start());
  std::size_t phase = 0;
  std::atomic<int> completed{0};
  int scheduled = 0;
  const auto play = [&](int buffers) {
    for (int i = 0; i < buffers; ++i, ++scheduled) {
      output.schedule(tone(1000, 480, phase), [&] { ++completed; });
      testing::waitFor([&] { return completed >= scheduled - 8; });
    }
  };
  play(30);
  const std::size_t ownFrom = heard.size();
  play(100);  // one second that the capture hears while only our tone plays
  ASSERT_TRUE(testing::waitFor([&] { return heard.size() > ownFrom + 48000; }));
  float loudest = 0;
  for (const float v : heard.since(ownFrom)) loudest = std::max(loudest, std::abs(v));
  EXPECT_LT(loudest, 0.001f) << "our own tone is not captured";

  // Another program plays 440 Hz while our tone goes on: only the 440 Hz tone is heard.
  testing::ChildProcess other({"/usr/bin/pacat", "--server=" + server.address(), "--playback", "--raw",
                               "--format=float32le", "--rate=48000", "--channels=2", toneFile(scratch.path().toStdString(), 440)},
                              {});
  ASSERT_TRUE(other.started());
  std::size_t otherFrom = 0;
  ASSERT_TRUE(testing::waitFor([&] {
    play(5);
    const auto recent = heard.since(heard.size() > 4800 ? heard.size() - 4800 : 0);
    const bool loud = std::any_of(recent.begin(), recent.end(), [](float v) { return std::abs(v) > 0.1f; });
    otherFrom = heard.size();
    return loud;
  })) << "the other program's tone is heard";
  while (heard.size() < otherFrom + 24000) play(5);  // half a second of both tones
  const auto both = heard.since(otherFrom);
  stream->reset();
  EXPECT_TRUE(heard.wellFormed());
  const double at440 = powerAt(both, 440, 48000), at1000 = powerAt(both, 1000, 48000);
  EXPECT_GT(at440, 1e-3) << "440 Hz: " << at440;
  EXPECT_LT(at1000, at440 / 1000) << "1 kHz: " << at1000 << ", 440 Hz: " << at440;
}

TEST(PulseAudioCapture, RefusesAnUnusableFormatOrServer) {
  PulseAudioCapture capture("unix:/nonexistent/zv-no-server");
  EXPECT_FALSE(capture.start(48000, 2, [](const AudioSampleBuffer&) {}));
  EXPECT_FALSE(capture.start(4000, 2, [](const AudioSampleBuffer&) {}));
  EXPECT_FALSE(capture.start(48000, 0, [](const AudioSampleBuffer&) {}));
}

}  // namespace
}  // namespace zv::app::platform
