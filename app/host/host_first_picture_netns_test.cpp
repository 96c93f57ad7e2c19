// The first picture and sound of a session end to end: a host service on a real X desktop showing colour bars
// with a tone playing, and a client service with the client view's real decoder, each with its node in a
// namespace of its own, signed in to the development server in the middle. The client dials; its decoder's
// pictures match what the host's screen shows, and the tone reaches its player at its pitch once the client
// asks for sound.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/host/host_lab_test_support.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/luma_psnr_test_support.hpp"

namespace zv::app::host {
namespace {

using namespace std::chrono_literals;
using support::testing::eventually;

// The frequency of a tone from the median spacing of its upward zero crossings, so that a gap (a lost packet,
// an underrun on a loaded machine) does not move it.
double frequencyOf(const std::vector<std::int16_t>& samples, double rate) {
  std::vector<std::size_t> spacings;
  std::size_t previous = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0 && samples[i] - samples[i - 1] > 300) {
      if (previous) spacings.push_back(i - previous);
      previous = i;
    }
  }
  if (spacings.size() < 10 || rate <= 0) return 0;
  std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
  return rate / static_cast<double>(spacings[spacings.size() / 2]);
}

TEST(FirstPictureNetns, TheClientDecodesTheHostsScreenAndHearsItsSound) {
  testing::HostClientLab lab;
  ASSERT_EQ(lab.start(), "");
  bridge::ZVCoreService& client = *lab.client->service;
  client.connectToDevice(*lab.hostAsListed, 1, 60, false);
  ASSERT_TRUE(eventually([&] { return lab.pictures->count() >= 3; }, 60s))
      << lab.client->logText() << lab.host->logText();

  // What the host's screen shows, taken at the size of the stream.
  const auto session = lab.hostService->controller().snapshot();
  EXPECT_EQ(session.width, lab.kWidth);
  EXPECT_EQ(session.height, lab.kHeight);
  platform::XcbScreenCapture screen(lab.desktop.display());
  const auto content = screen.shareableContent(false);
  ASSERT_TRUE(content && !content->displays.empty());
  const auto shown =
      screen.captureStill(platform::DisplayFilter{content->displays[0].displayId, {}}, session.width, session.height);
  ASSERT_TRUE(shown) << shown.error();
  const auto picture = lab.pictures->latest();
  const auto& frame = picture->frame();
  ASSERT_EQ(frame.width(), session.width);
  ASSERT_EQ(frame.height(), session.height);
  EXPECT_GT(platform::testing::lumaPsnr(frame.plane(0), frame.stride(0), (*shown)->y(), (*shown)->strideY(),
                                        session.width, session.height),
            35.0);

  // Sound only once the client asks for it; then the tone arrives at its pitch.
  EXPECT_TRUE(lab.player->heard().first.empty());
  client.setAudioMuted(false, true);
  ASSERT_TRUE(eventually([&] { return lab.player->heard().first.size() >= 48000; }, 60s)) << lab.host->logText();
  const auto [samples, rate] = lab.player->heard();
  EXPECT_NEAR(frequencyOf(samples, rate), lab.kToneHz, 25.0) << "at " << rate << " Hz";
}

}  // namespace
}  // namespace zv::app::host
