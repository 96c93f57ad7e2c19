// Playback against a real sound server with a null sink.
#include "app/platform/audio_output/pulse_audio_output.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "app/platform/testing/pulse_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

std::shared_ptr<StereoBuffer> silence(std::size_t frames) {
  auto buffer = std::make_shared<StereoBuffer>();
  buffer->left.assign(frames, 0.0f);
  buffer->right.assign(frames, 0.0f);
  return buffer;
}

TEST(PulseAudioOutput, PlaysBuffersInTurnAndCompletesEachOnce) {
  testing::PulseServer server;
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
  PulseAudioOutput output(server.address());
  const auto format = output.outputFormat();
  ASSERT_TRUE(format);
  EXPECT_EQ(format->sampleRate, 48000);
  EXPECT_EQ(format->channels, 2u);

  // Stopped: a buffer completes at once without playing.
  std::atomic<int> completed{0};
  output.schedule(silence(480), [&] { ++completed; });
  EXPECT_EQ(completed, 1);

  ASSERT_TRUE(output.start());
  EXPECT_TRUE(output.isRunning());
  // Half a second of 10 ms buffers plays out in real time: all complete.
  for (int i = 0; i < 50; ++i) output.schedule(silence(480), [&] { ++completed; });
  EXPECT_TRUE(testing::waitFor([&] { return completed == 51; }));

  // Stopping drops what waits; every completion still runs once.
  for (int i = 0; i < 100; ++i) output.schedule(silence(4800), [&] { ++completed; });
  output.stop();
  EXPECT_FALSE(output.isRunning());
  EXPECT_EQ(completed, 151);
}

TEST(PulseAudioOutput, ANewDefaultDeviceStopsTheEngineAndTellsItsOwner) {
  testing::PulseServer server;
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
  PulseAudioOutput output(server.address());
  std::atomic<int> changes{0};
  std::atomic<bool> runningInHandler{true};
  output.setOnConfigurationChange([&] {
    runningInHandler = output.isRunning();
    ++changes;
  });
  ASSERT_TRUE(output.start());
  ASSERT_TRUE(server.switchDefaultSink("zvsecond"));
  ASSERT_TRUE(testing::waitFor([&] { return changes >= 1; }));
  EXPECT_FALSE(runningInHandler);
  EXPECT_FALSE(output.isRunning());
  // It starts again on the new device.
  ASSERT_TRUE(output.start());
  EXPECT_TRUE(output.isRunning());
}

TEST(PulseAudioOutput, WithoutAServerThereIsNoDeviceAndNoStart) {
  PulseAudioOutput output("unix:/nonexistent/zv-no-server");
  EXPECT_FALSE(output.outputFormat());
  EXPECT_FALSE(output.start());
}

}  // namespace
}  // namespace zv::app::platform
