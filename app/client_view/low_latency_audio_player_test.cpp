#include "app/client_view/low_latency_audio_player.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/audio_output/fake_audio_output.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::client_view {
namespace {

using platform::FakeAudioOutput;
using platform::StereoBuffer;

class AudioPlayerTest : public ::testing::Test {
 protected:
  AudioPlayerTest() : player(LowLatencyAudioPlayer::create(output, [this] { return now.load(); })) {}

  // Interleaved little-endian samples.
  static std::vector<std::uint8_t> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (auto s : samples) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
  }
  void enqueue(const std::vector<std::uint8_t>& bytes, std::uint32_t rate = 48000, std::uint8_t channels = 2,
               std::size_t length = 0) {
    player->enqueuePCM16Interleaved(reinterpret_cast<const std::int16_t*>(bytes.data()),
                                    length ? length : bytes.size(), rate, channels);
  }
  // A 10 ms stereo frame at 48 kHz, arriving dt seconds after the one before.
  void frameAfter(double dt) {
    now = now + dt;
    enqueue(pcm(std::vector<std::int16_t>(960, 1000)));
  }
  std::size_t scheduledCount() {
    player->drainQueueForTesting();
    return output->scheduled().size();
  }
  bool isSilence(const StereoBuffer& b) {
    return b.frames() == LowLatencyAudioPlayer::kPrerollFrames &&
           std::all_of(b.left.begin(), b.left.end(), [](float v) { return v == 0; });
  }
  std::shared_ptr<const StereoBuffer> last() {
    player->drainQueueForTesting();
    auto all = output->scheduled();
    return all.empty() ? nullptr : all.back();
  }

  std::atomic<double> now{100.0};
  std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
  std::shared_ptr<LowLatencyAudioPlayer> player;
};

TEST_F(AudioPlayerTest, StartsMutedAndDropsUntilUnmuted) {
  EXPECT_TRUE(player->isMuted());
  frameAfter(0.01);
  EXPECT_EQ(scheduledCount(), 0u);
  EXPECT_EQ(output->starts(), 0);
  player->setMuted(false);
  EXPECT_FALSE(player->isMuted());
  frameAfter(0.01);
  // The first buffer comes behind 12 ms of silence.
  auto all = (scheduledCount(), output->scheduled());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(isSilence(*all[0]));
  EXPECT_EQ(all[1]->frames(), 480u);
  EXPECT_EQ(output->starts(), 1);
  EXPECT_FLOAT_EQ(all[1]->left[0], 1000.0f / 32768);
}

TEST_F(AudioPlayerTest, ConvertsFramesByRateAndChannels) {
  player->setMuted(false);
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
    std::uint8_t channels;
    std::size_t length;  // bytes given; 0 for all
    std::size_t frames;  // 0: ignored
  };
  std::vector<std::int16_t> ramp441;
  for (int i = 0; i < 441; ++i) ramp441.insert(ramp441.end(), {static_cast<std::int16_t>(i * 10), -100});
  std::vector<std::int16_t> mono160(160);
  for (int i = 0; i < 160; ++i) mono160[i] = static_cast<std::int16_t>(i * 100);
  const Case cases[] = {
      {"5 bytes stereo: one frame and a spare byte", {300, -300, 7}, 48000, 2, 5, 1},
      {"3 bytes stereo: less than a frame", {300, -300}, 48000, 2, 3, 0},
      {"44.1 kHz stereo, 441 frames", ramp441, 44100, 2, 0, 480},
      {"16 kHz mono, 160 frames", mono160, 16000, 1, 0, 480},
      {"7999 Hz", {1, 1}, 7999, 1, 0, 0},
      {"8000 Hz", {1, 1}, 8000, 1, 0, 12},
      {"no channels", {1, 1}, 48000, 0, 0, 0},
      {"six channels: the first two", {10, 20, 30, 40, 50, 60}, 48000, 6, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = scheduledCount();
    frameAfter(0);  // keeps the gap short: no lead-in between cases
    const auto afterFiller = scheduledCount();
    enqueue(pcm(c.samples), c.rate, c.channels, c.length);
    const auto after = scheduledCount();
    ASSERT_GE(afterFiller, before + 1);
    if (c.frames == 0) {
      EXPECT_EQ(after, afterFiller);
      continue;
    }
    ASSERT_EQ(after, afterFiller + 1);
    const auto b = last();
    ASSERT_EQ(b->frames(), c.frames);
    EXPECT_EQ(b->right.size(), c.frames);
  }
  // Channel checks on the last (six-channel) buffer and a mono one.
  EXPECT_FLOAT_EQ(last()->left[0], 10.0f / 32768);
  EXPECT_FLOAT_EQ(last()->right[0], 20.0f / 32768);
  enqueue(pcm(mono160), 16000, 1);
  const auto mono = last();
  EXPECT_EQ(mono->left, mono->right);
  // Interpolated: output frame 3 of 16 kHz sits exactly on input frame 1.
  EXPECT_FLOAT_EQ(mono->left[3], 100.0f / 32768);
  EXPECT_NEAR(mono->left[1], 100.0f / 32768 / 3, 1e-6);
}

TEST_F(AudioPlayerTest, AGapOfMoreThan180MsPutsSilenceAhead) {
  player->setMuted(false);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 2u);  // lead-in and frame
  frameAfter(0.1);
  ASSERT_EQ(scheduledCount(), 3u);  // back to back
  frameAfter(0.2);
  ASSERT_EQ(scheduledCount(), 5u);
  EXPECT_TRUE(isSilence(*output->scheduled()[3]));
}

TEST_F(AudioPlayerTest, ThirtyTwoWaitingBuffersDropTheNextFrame) {
  player->setMuted(false);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 2u);
  // Starting the output starts the count again: only the lead-in is counted of these two.
  EXPECT_EQ(player->inFlightBuffersForTesting(), 1);
  for (int i = 0; i < 40; ++i) frameAfter(0.001);
  EXPECT_EQ(scheduledCount(), 33u);
  EXPECT_EQ(player->inFlightBuffersForTesting(), 32);
  frameAfter(0.001);
  EXPECT_EQ(scheduledCount(), 33u);
  output->completeOldest(1);
  EXPECT_EQ(player->inFlightBuffersForTesting(), 31);
  frameAfter(0.001);
  EXPECT_EQ(scheduledCount(), 34u);
}

TEST_F(AudioPlayerTest, MutingStopsTheOutputAndUnmutingRestartsItWithALeadIn) {
  player->setMuted(false);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 2u);
  ASSERT_TRUE(output->isRunning());
  player->setMuted(true);
  player->drainQueueForTesting();
  EXPECT_FALSE(output->isRunning());
  frameAfter(0.01);
  EXPECT_EQ(scheduledCount(), 2u);  // dropped while muted
  player->setMuted(false);
  player->drainQueueForTesting();
  EXPECT_FALSE(output->isRunning());  // the next frame starts it
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 4u);
  EXPECT_TRUE(isSilence(*output->scheduled()[2]));
  EXPECT_EQ(output->starts(), 2);
  EXPECT_FLOAT_EQ(output->volume(), 1.0f);
}

TEST_F(AudioPlayerTest, StopForgetsFramesStillOnTheQueue) {
  player->setMuted(false);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 2u);
  // The queue is held inside the next frame's job; the two behind it wait.
  output->holdFormatQueries(true);
  frameAfter(0.01);
  ASSERT_TRUE(platform::testing::waitFor([&] { return output->heldFormatQueries() == 1; }));
  frameAfter(0.01);
  frameAfter(0.01);
  player->stop();
  EXPECT_EQ(player->inFlightBuffersForTesting(), 0);
  output->holdFormatQueries(false);
  // The held job had passed its check and plays (behind a lead-in: stop arms it); the two behind it do not.
  EXPECT_EQ(scheduledCount(), 4u);
  EXPECT_FALSE(output->isRunning());
  EXPECT_EQ(player->inFlightBuffersForTesting(), 0);
  // A new session starts again with a lead-in.
  frameAfter(0.01);
  const auto all = (scheduledCount(), output->scheduled());
  EXPECT_TRUE(isSilence(*all[all.size() - 2]));
}

TEST_F(AudioPlayerTest, ADeviceChangeRestartsAtOnceOnlyWhenUnmuted) {
  player->setMuted(false);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 2u);
  output->changeConfiguration();
  player->drainQueueForTesting();
  EXPECT_TRUE(output->isRunning());
  EXPECT_EQ(output->starts(), 2);
  EXPECT_EQ(player->inFlightBuffersForTesting(), 0);
  frameAfter(0.01);
  ASSERT_EQ(scheduledCount(), 4u);
  EXPECT_TRUE(isSilence(*output->scheduled()[2]));

  player->setMuted(true);
  player->drainQueueForTesting();
  output->changeConfiguration();
  player->drainQueueForTesting();
  EXPECT_FALSE(output->isRunning());
  EXPECT_EQ(output->starts(), 2);
}

TEST_F(AudioPlayerTest, WithoutADeviceOrWhenStartFailsTheFrameIsNotPlayed) {
  player->setMuted(false);
  output->setDevice(std::nullopt);
  frameAfter(0.01);
  EXPECT_EQ(scheduledCount(), 0u);
  EXPECT_EQ(player->inFlightBuffersForTesting(), 0);
  output->setDevice(platform::OutputFormat{48000, 2});
  output->setStartFails(true);
  frameAfter(0.01);
  EXPECT_EQ(scheduledCount(), 0u);
  EXPECT_EQ(player->inFlightBuffersForTesting(), 0);
  output->setStartFails(false);
  frameAfter(0.01);  // the next frame tries again
  EXPECT_EQ(scheduledCount(), 2u);
}

}  // namespace
}  // namespace zv::app::client_view
