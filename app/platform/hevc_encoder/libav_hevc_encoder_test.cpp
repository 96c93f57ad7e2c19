// The libavcodec compression session against the real encoder of this machine.
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"

#include <tuple>

#include <gtest/gtest.h>

#include "app/platform/video/annex_b.hpp"
#include "app/platform/video/test_patterns.hpp"

namespace zv::app::platform {
namespace {

struct Encoded {
  std::vector<int> parameterSetTypes;
  std::vector<int> nalTypes;
  bool isKeyframe = false;
  std::size_t bytes = 0;
  std::uint64_t ptsUs = 0;
};

class LibavEncoder : public ::testing::Test {
 protected:
  void open(HevcSessionConfig config) {
    auto made = backend_->createSession(config);
    ASSERT_TRUE(made) << made.error();
    session_ = std::move(*made);
  }
  // Encodes one frame and returns its samples.
  std::vector<Encoded> encode(int frame, bool force, bool noisy = false, int width = 320, int height = 240) {
    std::vector<Encoded> out;
    const auto picture = testing::movingPattern(width, height, frame, noisy);
    auto rc = session_->encode(picture, static_cast<std::uint64_t>(frame) * 33333, force, [&](const EncodedSample& s) {
      Encoded e;
      for (auto p : s.parameterSets) e.parameterSetTypes.push_back(nalUnitType(p));
      for (auto n : s.nalUnits) {
        e.nalTypes.push_back(nalUnitType(n));
        e.bytes += n.size() + 4;
      }
      e.isKeyframe = s.isKeyframe;
      e.ptsUs = s.ptsUs;
      out.push_back(e);
    });
    EXPECT_TRUE(rc) << rc.error();
    return out;
  }

  std::unique_ptr<LibavHevcEncoderBackend> backend_ = LibavHevcEncoderBackend::createDefault();
  std::unique_ptr<HevcCompressionSession> session_;
};

bool isIrap(int type) { return type >= 16 && type <= 21; }

TEST_F(LibavEncoder, EveryFrameComesOutAtOnceAndOnlyTheFirstAndForcedOnesAreIdrKeyframes) {
  open({.width = 320, .height = 240, .fps = 30, .maxKeyframeIntervalSeconds = 5.0, .kbps = 2000});
  for (int frame = 0; frame < 12; ++frame) {
    const bool force = frame == 7;
    auto samples = encode(frame, force);
    ASSERT_EQ(samples.size(), 1u) << "frame " << frame << " must come out before encode returns";
    const auto& s = samples[0];
    EXPECT_EQ(s.parameterSetTypes, (std::vector<int>{kNalVps, kNalSps, kNalPps}));
    EXPECT_EQ(s.ptsUs, static_cast<std::uint64_t>(frame) * 33333);
    const bool keyframe = frame == 0 || force;
    EXPECT_EQ(s.isKeyframe, keyframe) << "frame " << frame;
    ASSERT_FALSE(s.nalTypes.empty());
    for (int type : s.nalTypes) {
      EXPECT_NE(type, kNalVps);  // parameter sets come apart from the picture's units
      if (keyframe) {
        EXPECT_TRUE(type == 19 || type == 20 || type >= 32) << "IDR expected, got type " << type;
      } else {
        EXPECT_FALSE(isIrap(type)) << "frame " << frame << " type " << type;
      }
    }
  }
}

TEST_F(LibavEncoder, KeyframesComeAtTheLargestIntervalWithoutBeingAsked) {
  open({.width = 320, .height = 240, .fps = 10, .maxKeyframeIntervalSeconds = 1.0, .kbps = 2000});
  std::vector<int> keyframes;
  for (int frame = 0; frame < 25; ++frame) {
    for (const auto& s : encode(frame, false))
      if (s.isKeyframe) keyframes.push_back(frame);
  }
  EXPECT_EQ(keyframes, (std::vector<int>{0, 10, 20}));
}

// Frames of a busy picture for three seconds; the rate comes out near the target, and a lower rate set on the
// running session takes hold.
TEST_F(LibavEncoder, TheRateStaysNearTheTargetAndFollowsAChange) {
  constexpr int fps = 30;
  open({.width = 640, .height = 360, .fps = fps, .maxKeyframeIntervalSeconds = 5.0, .kbps = 1500});
  auto kbpsOver = [&](int from, int to) {
    std::size_t bytes = 0;
    for (int frame = from; frame < to; ++frame)
      for (const auto& s : encode(frame, false, true, 640, 360)) bytes += s.bytes;
    return static_cast<double>(bytes) * 8 / 1000 / (static_cast<double>(to - from) / fps);
  };
  kbpsOver(0, fps);  // the rate control settles
  const double first = kbpsOver(fps, 3 * fps);
  EXPECT_GT(first, 1500 * 0.5);
  EXPECT_LT(first, 1500 * 1.4);
  session_->applyBitrate(400);
  const auto next = encode(3 * fps, false, true, 640, 360);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(next[0].isKeyframe);  // the encoder was opened again with the new rate
  kbpsOver(3 * fps + 1, 4 * fps);
  const double second = kbpsOver(4 * fps, 6 * fps);
  EXPECT_LT(second, 400 * 1.5);
  EXPECT_LT(second, first / 2);
}

// Above 1920x1080 libx265 encodes two frames at once: a picture comes out some pictures later, all of them in
// order, one a picture; a change of rate gives out what the encoder held before it opens again. 1920x1080 itself
// stays one frame at a time.
TEST_F(LibavEncoder, APipelinedSessionAboveFullHdGivesPicturesOutLaterInOrder) {
  if (backend_->name() != "libx265") GTEST_SKIP() << "the frame threads are libx265's";
  EXPECT_FALSE(backend_->pipelines(1920, 1080));
  EXPECT_TRUE(backend_->pipelines(2560, 1440));
  // Not pipelined, or pipelined at a size that gains nothing by it: every picture's output at once.
  for (const auto& [width, height, pipelined] : {std::tuple{1920, 1080, true}, std::tuple{2560, 1440, false}}) {
    open({.width = width, .height = height, .fps = 60, .kbps = 8000, .pipelined = pipelined});
    EXPECT_EQ(encode(0, false, false, width, height).size(), 1u) << width;
    EXPECT_FALSE(session_->holdsOutput()) << width;
  }

  open({.width = 2560, .height = 1440, .fps = 60, .kbps = 8000, .pipelined = true});
  std::vector<std::uint64_t> out;
  int firstOut = -1;
  for (int frame = 0; frame < 6; ++frame) {
    const auto samples = encode(frame, false, false, 2560, 1440);
    if (!samples.empty() && firstOut < 0) firstOut = frame;
    EXPECT_LE(samples.size(), 1u) << frame;
    for (const auto& s : samples) out.push_back(s.ptsUs);
    EXPECT_TRUE(session_->holdsOutput()) << frame;
  }
  ASSERT_GE(firstOut, 1) << "the first picture is held";
  ASSERT_LE(firstOut, 3);
  const std::size_t held = 6 - out.size();
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i * 33333);
  session_->applyBitrate(4000);
  const auto samples = encode(6, false, false, 2560, 1440);
  ASSERT_EQ(samples.size(), held) << "what the old encoder held comes out before the new one starts";
  EXPECT_EQ(samples.back().ptsUs, 5u * 33333);
  EXPECT_TRUE(session_->holdsOutput());
}

TEST_F(LibavEncoder, RefusesOddSizesAndPicturesOfAnotherSize) {
  EXPECT_FALSE(backend_->createSession({.width = 321, .height = 240}));
  EXPECT_FALSE(backend_->createSession({.width = 0, .height = 240}));
  open({.width = 320, .height = 240});
  auto rc = session_->encode(testing::movingPattern(640, 360, 0), 0, false, [](const EncodedSample&) {});
  EXPECT_FALSE(rc);
}

}  // namespace
}  // namespace zv::app::platform
