// The picture's whole way without the network: the screen of a real X server captured, encoded by the host's
// encoder on libavcodec, decoded by the client's decoder on libavcodec, and compared with what was captured.
#include <mutex>

#include <gtest/gtest.h>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/luma_psnr_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::client_view {
namespace {

using namespace platform;

TEST(CapturedPictureRoundTrip, TheDecodedPictureMatchesTheCapturedOne) {
  testing::XvfbServer server(1280, 720);
  ASSERT_TRUE(server.ready()) << "Xvfb did not start";
  testing::PatternWindow pattern(server.display(), 0, 0, 1280, 720, false);
  pattern.paint(40);
  XcbScreenCapture capture(server.display());
  auto content = capture.shareableContent(false);
  ASSERT_TRUE(content) << content.error();

  std::mutex mutex;
  std::vector<PictureBuffer> captured;
  auto stream = capture.startStream(DisplayFilter{content->displays[0].displayId, {}}, {640, 360, 30},
                                    {[&](const CapturedFrame& f) {
                                       std::lock_guard lock(mutex);
                                       if (f.status == FrameStatus::Complete) captured.push_back(f.picture);
                                     },
                                     [](const std::string&) {}});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(testing::waitFor([&] {
    std::lock_guard lock(mutex);
    return !captured.empty();
  }));
  stream->reset();
  const PictureBuffer source = captured.back();

  ZeroCopyHEVCDecoder decoder(std::make_shared<LibavHevcDecoderBackend>());
  std::vector<platform::PictureRef> decoded;
  decoder.setOnFrameDecoded([&](platform::PictureRef p) { decoded.push_back(std::move(p)); });
  int keyframeRequests = 0;
  decoder.setOnNeedsKeyframe([&] { ++keyframeRequests; });

  host::HostHEVCEncoder encoder(std::make_shared<LibavHevcEncoderBackend>(std::string()));
  encoder.setTargetKbps(4000);
  std::vector<bool> keyframes;
  encoder.setOnEncodedFrame([&](const QByteArray& au, std::uint16_t w, std::uint16_t h, std::uint64_t pts, bool key) {
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    keyframes.push_back(key);
    decoder.decodeAnnexBFrame(reinterpret_cast<const std::uint8_t*>(au.data()), static_cast<std::size_t>(au.size()),
                              pts);
  });
  // A few frames of the same picture, as a still screen sends them.
  for (int i = 0; i < 5; ++i) encoder.encode(source, 1000 + i * 33333, 30);

  ASSERT_EQ(keyframes.size(), 5u);
  EXPECT_TRUE(keyframes[0]);
  ASSERT_EQ(decoded.size(), 5u);
  EXPECT_EQ(keyframeRequests, 0);
  const auto& frame = decoded.back()->frame();
  ASSERT_EQ(frame.width(), 640);
  ASSERT_EQ(frame.height(), 360);
  // The capture's BT.601 video range travels with the stream.
  EXPECT_EQ(frame.colourCoding(), (platform::ColourCoding{platform::ColourMatrix::bt601, false}));
  EXPECT_EQ(decoded.back()->ptsUs(), 1000u + 4 * 33333);
  EXPECT_GT(platform::testing::lumaPsnr(frame.plane(0), frame.stride(0), source->y(), source->strideY(), 640, 360),
            35.0);
}

}  // namespace
}  // namespace zv::app::client_view
