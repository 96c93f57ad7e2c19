// libavcodec's HEVC decoder on the stream the encoder layer makes: pictures come back at once, alike.
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/testing/luma_psnr_test_support.hpp"
#include "app/platform/video/annex_b.hpp"
#include "app/platform/video/test_patterns.hpp"

namespace zv::app::platform {
namespace {

struct Stream {
  std::vector<std::vector<std::uint8_t>> parameterSets;
  std::vector<std::vector<std::uint8_t>> samples;  // NAL units behind 4-byte start codes
};

Stream encodeFrames(const std::vector<PictureBuffer>& pictures) {
  Stream stream;
  auto session = LibavHevcEncoderBackend::createDefault()->createSession(
      {.width = pictures[0]->width(), .height = pictures[0]->height(), .fps = 30, .kbps = 4000});
  EXPECT_TRUE(session);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto rc = (*session)->encode(pictures[i], i * 33333, false, [&](const EncodedSample& s) {
      if (stream.parameterSets.empty())
        for (auto p : s.parameterSets) stream.parameterSets.emplace_back(p.begin(), p.end());
      std::vector<std::uint8_t> sample;
      for (auto n : s.nalUnits) appendWithStartCode(sample, n);
      stream.samples.push_back(std::move(sample));
    });
    EXPECT_TRUE(rc);
  }
  return stream;
}

TEST(LibavDecoder, DecodesEachSampleAtOnceWithItsTimeAndContent) {
  std::vector<PictureBuffer> pictures;
  for (int i = 0; i < 8; ++i) pictures.push_back(testing::movingPattern(320, 240, i));
  const Stream stream = encodeFrames(pictures);
  ASSERT_EQ(stream.parameterSets.size(), 3u);
  ASSERT_EQ(stream.samples.size(), pictures.size());

  // The program's slice threads and none (as the fuzz target decodes) give the same pictures at once.
  for (const int threads : {4, 1}) {
    SCOPED_TRACE(::testing::Message() << threads << " slice threads");
    LibavHevcDecoderBackend backend("", threads);
    auto session = backend.createSession(stream.parameterSets[0], stream.parameterSets[1], stream.parameterSets[2]);
    ASSERT_TRUE(session) << session.error();
    for (std::size_t i = 0; i < stream.samples.size(); ++i) {
      std::vector<DecodeOutput> outputs;
      auto rc =
          (*session)->decode(stream.samples[i], i * 33333, [&](const DecodeOutput& o) { outputs.push_back(o); });
      ASSERT_TRUE(rc);
      ASSERT_EQ(outputs.size(), 1u) << "sample " << i;
      ASSERT_TRUE(outputs[0].ok);
      ASSERT_TRUE(outputs[0].picture) << "sample " << i << " gave no picture at once";
      EXPECT_EQ(outputs[0].ptsUs, i * 33333);
      const auto& p = *outputs[0].picture;
      ASSERT_EQ(p.width(), 320);
      ASSERT_EQ(p.height(), 240);
      EXPECT_GT(testing::lumaPsnr(pictures[i]->y(), pictures[i]->strideY(), p.plane(0), p.stride(0), 320, 240), 30.0);
    }
  }
}

TEST(LibavDecoder, RefusesEmptyParameterSetsAndReportsGarbageAsAFailedSample) {
  LibavHevcDecoderBackend backend;
  const std::vector<std::uint8_t> none;
  EXPECT_FALSE(backend.createSession(none, none, none));

  const Stream stream = encodeFrames({testing::movingPattern(64, 64, 0)});
  auto session = backend.createSession(stream.parameterSets[0], stream.parameterSets[1], stream.parameterSets[2]);
  ASSERT_TRUE(session);
  const std::vector<std::uint8_t> garbage = {0, 0, 0, 1, 0x02, 0x01, 0xff, 0xff, 0x00, 0x13};
  int calls = 0;
  bool pictured = false;
  auto rc = (*session)->decode(garbage, 1, [&](const DecodeOutput& o) {
    ++calls;
    pictured = pictured || o.picture != nullptr;
  });
  EXPECT_TRUE(rc);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(pictured);
}

// This machine has no render node (/dev/dri is absent): the choice falls to software for both ends, and a
// decoder given a node that does not open decodes in software all the same.
TEST(LibavDecoder, WithoutARenderNodeBothEndsChooseSoftwareAndAMissingNodeStillDecodes) {
  const auto dir = std::filesystem::temp_directory_path() / ("zv-no-dri-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "renderD128") << "not a device";
  for (const auto& driDir : {std::string("/nonexistent/dri"), dir.string()}) {
    EXPECT_EQ(LibavHevcDecoderBackend::createDefault(driDir)->name(), "hevc") << driDir;
    EXPECT_EQ(LibavHevcEncoderBackend::createDefault(driDir)->name(), "libx265") << driDir;
  }
  std::filesystem::remove_all(dir);

  std::vector<PictureBuffer> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(testing::movingPattern(320, 240, i));
  const Stream stream = encodeFrames(pictures);
  ASSERT_EQ(stream.parameterSets.size(), 3u);
  LibavHevcDecoderBackend backend("/nonexistent/renderD128");
  auto session = backend.createSession(stream.parameterSets[0], stream.parameterSets[1], stream.parameterSets[2]);
  ASSERT_TRUE(session) << session.error();
  for (std::size_t i = 0; i < stream.samples.size(); ++i) {
    std::shared_ptr<const DecodedFrame> picture;
    ASSERT_TRUE((*session)->decode(stream.samples[i], i, [&](const DecodeOutput& o) { picture = o.picture; }));
    ASSERT_TRUE(picture) << i;
    EXPECT_GT(testing::lumaPsnr(pictures[i]->y(), pictures[i]->strideY(), picture->plane(0), picture->stride(0), 320,
                                240),
              30.0);
  }
}

}  // namespace
}  // namespace zv::app::platform
