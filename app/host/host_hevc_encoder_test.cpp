#include "app/host/host_hevc_encoder.hpp"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/video/annex_b.hpp"

namespace zv::app::host {
namespace {

using platform::FakeHevcEncoderBackend;

struct Emitted {
  QByteArray bytes;
  int width, height;
  std::uint64_t pts;
  bool key;
};

class HostEncoderTest : public ::testing::Test {
 protected:
  HostEncoderTest() {
    encoder.setOnEncodedFrame([this](const QByteArray& b, std::uint16_t w, std::uint16_t h, std::uint64_t pts,
                                     bool key) { out.push_back({b, w, h, pts, key}); });
  }
  static platform::PictureBuffer picture(int w = 64, int h = 32) { return platform::I420Picture::create(w, h); }
  static QByteArray annexB(std::initializer_list<std::span<const std::uint8_t>> units) {
    std::vector<std::uint8_t> bytes;
    for (auto u : units) platform::appendWithStartCode(bytes, u);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }

  std::atomic<double> now{50.0};
  std::shared_ptr<FakeHevcEncoderBackend> backend = std::make_shared<FakeHevcEncoderBackend>();
  HostHEVCEncoder encoder{backend, [this] { return now.load(); }};
  std::vector<Emitted> out;
};

TEST_F(HostEncoderTest, KeyframesCarryTheParameterSetsInFrontAndOtherFramesDoNot) {
  encoder.encode(picture(), 1000, 60);
  encoder.encode(picture(), 2000, 60);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].key);
  EXPECT_EQ(out[0].bytes, annexB({FakeHevcEncoderBackend::kVps, FakeHevcEncoderBackend::kSps,
                                   FakeHevcEncoderBackend::kPps, FakeHevcEncoderBackend::kIdrSlice}));
  EXPECT_EQ(out[0].width, 64);
  EXPECT_EQ(out[0].height, 32);
  EXPECT_FALSE(out[1].key);
  EXPECT_EQ(out[1].bytes, annexB({FakeHevcEncoderBackend::kTrailSlice}));
  // After a reset the first frame is a keyframe again, on a new session.
  encoder.reset();
  encoder.encode(picture(), 3000, 60);
  EXPECT_TRUE(out.back().key);
  EXPECT_EQ(backend->configs().size(), 2u);
}

TEST_F(HostEncoderTest, ANewSizeOrRouteBuildsANewSessionWithTheRoutesInterval) {
  encoder.encode(picture(64, 32), 1000, 60);
  encoder.encode(picture(128, 64), 2000, 30);
  ASSERT_EQ(backend->configs().size(), 2u);
  EXPECT_EQ(backend->configs()[1].width, 128);
  EXPECT_EQ(backend->configs()[1].fps, 30);
  EXPECT_TRUE(out.back().key);
  EXPECT_EQ(backend->configs()[1].maxKeyframeIntervalSeconds, 5.0);
  encoder.setRelayMode(true);
  encoder.encode(picture(128, 64), 3000, 30);
  ASSERT_EQ(backend->configs().size(), 3u);
  EXPECT_EQ(backend->configs()[2].maxKeyframeIntervalSeconds, 6.0);
  encoder.setRelayMode(true);  // no change: no new session
  encoder.encode(picture(128, 64), 4000, 30);
  EXPECT_EQ(backend->configs().size(), 3u);
}

TEST_F(HostEncoderTest, TimesRiseByAMillisecondAtLeast) {
  encoder.encode(picture(), 5000, 60);
  encoder.encode(picture(), 5000, 60);
  encoder.encode(picture(), 100, 60);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].pts, 6000u);
  EXPECT_EQ(out[2].pts, 7000u);
}

TEST_F(HostEncoderTest, AKeyframeRequestReencodesTheLastPictureAtOnce) {
  encoder.requestKeyframe();  // nothing to encode yet
  EXPECT_TRUE(out.empty());
  encoder.encode(picture(), 1000, 60);
  encoder.encode(picture(), 2000, 60);
  encoder.requestKeyframe();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[2].key);
  EXPECT_EQ(out[2].pts, 2000u + 16667);
  EXPECT_TRUE(backend->submissions().back().forceKeyframe);
}

// A session that gives each picture's output one or more pictures later (frame threads, the large sizes).
TEST_F(HostEncoderTest, WhatASessionHoldsBackIsPushedOutForKeyframesAndWhenTheScreenRests) {
  backend->holdOutput(1);
  // The first picture is a keyframe: the picture again pushes it out at once.
  encoder.encode(picture(), 100000, 60);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].key);
  EXPECT_EQ(out[0].pts, 100000u);
  EXPECT_FALSE(encoder.wantsIdleCaptures()) << "what it holds now is the same picture again";
  // A change comes out with the next picture; with none, a flush gives it out, once.
  encoder.encode(picture(), 200000, 60);
  EXPECT_EQ(out.size(), 2u);  // the repeat of the first
  EXPECT_TRUE(encoder.wantsIdleCaptures());
  encoder.idleCapture();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].pts, 200000u);
  EXPECT_FALSE(out[2].key);
  encoder.idleCapture();
  EXPECT_EQ(out.size(), 3u) << "a repeat is not pushed out in its turn";
  // A keyframe request on the resting screen comes out at once too.
  encoder.requestKeyframe();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_TRUE(out[4].key);
  EXPECT_EQ(out[4].pts, 200000u + 2 * 16667);
  EXPECT_EQ(backend->submissions().size(), 6u);

  // Two pictures deep, as libx265 with two frame threads: the same, with two pictures again each time.
  backend->holdOutput(2);
  encoder.reset();
  out.clear();
  encoder.encode(picture(), 1'000'000, 60);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].key);
  encoder.encode(picture(), 2'000'000, 60);
  EXPECT_TRUE(encoder.wantsIdleCaptures());
  encoder.idleCapture();
  EXPECT_EQ(out.back().pts, 2'000'000u);
  EXPECT_FALSE(encoder.wantsIdleCaptures());
}

TEST_F(HostEncoderTest, OnlySustainedMotionGetsAPipelinedSession) {
  struct Case {
    const char* name;
    bool sizePipelines;
    double gap, seconds;
    double encodeSeconds;
    bool pipelined;
  } cases[] = {
      {"changes 50 ms apart for 0.6 s", true, 0.05, 0.6, 0, true},
      {"changes 50 ms apart for 0.4 s", true, 0.05, 0.4, 0, false},
      {"changes 150 ms apart for 2 s (typing)", true, 0.15, 2.0, 0, false},
      {"an encoder that takes 120 ms of every 150", true, 0.15, 0.6, 0.12, true},
      {"a size the backend does not pipeline", false, 0.05, 2.0, 0, false},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<FakeHevcEncoderBackend>();
    backend->pipelineHolding(c.sizePipelines ? 2 : 0);
    double t = 10;
    backend->whileEncoding([&] { t += c.encodeSeconds; });
    HostHEVCEncoder e(backend, [&] { return t; });
    std::uint64_t pts = 0;
    for (int i = 0; i * c.gap < c.seconds + 1e-9; ++i) {
      t = 10 + i * c.gap;
      e.encode(picture(), pts += 16667, 60);
    }
    const auto configs = backend->configs();
    EXPECT_EQ(configs.back().pipelined, c.pipelined) << c.name;
    EXPECT_EQ(configs.size(), c.pipelined ? 2u : 1u) << c.name;
    EXPECT_EQ(backend->submissions().size(), static_cast<std::size_t>(pts / 16667))
        << c.name << ": the switch costs no pictures again";
  }
}

// Two pictures deep when pipelined, as libx265 with two frame threads.
TEST_F(HostEncoderTest, ARestingScreenGoesBackToAPictureAtATimeOnceTheLastChangeIsOut) {
  backend->pipelineHolding(2);
  std::uint64_t pts = 0;
  for (int i = 0; i <= 12; ++i, now = now + 0.05) encoder.encode(picture(), pts += 16667, 60);
  ASSERT_TRUE(backend->configs().back().pipelined);
  EXPECT_LT(out.back().pts, pts) << "the newest change is held";
  const std::size_t encodes = backend->submissions().size();
  // The first idle capture pushes the last change out; the session stays until the screen has rested.
  encoder.idleCapture();
  EXPECT_EQ(out.back().pts, pts);
  EXPECT_EQ(backend->submissions().size(), encodes + 2);
  now = now + 0.1;
  encoder.idleCapture();
  EXPECT_EQ(backend->submissions().size(), encodes + 2) << "nothing to do yet";
  EXPECT_TRUE(encoder.wantsIdleCaptures());
  // Rested: the last picture again as the keyframe of a session of one picture at a time, out at once.
  now = now + HostHEVCEncoder::kRestSeconds;
  encoder.idleCapture();
  ASSERT_EQ(backend->configs().size(), 3u);
  EXPECT_FALSE(backend->configs().back().pipelined);
  EXPECT_TRUE(out.back().key);
  EXPECT_GT(out.back().pts, pts);
  EXPECT_FALSE(encoder.wantsIdleCaptures());
  // A change of the still screen is one encode, out at once.
  const std::size_t before = backend->submissions().size();
  now = now + 0.5;
  encoder.encode(picture(), pts += 500000, 60);
  EXPECT_EQ(backend->submissions().size(), before + 1);
  EXPECT_EQ(out.back().pts, pts);
  EXPECT_FALSE(out.back().key);
}

TEST_F(HostEncoderTest, AStaticScreenIsSentAgainAfterTheRoutesIdleTime) {
  struct Case {
    bool relay;
    double justBelow, enough;
  };
  for (const Case c : {Case{false, 0.89, 0.901}, Case{true, 1.79, 1.801}}) {
    SCOPED_TRACE(c.relay ? "relay" : "direct");
    HostHEVCEncoder e{backend, [this] { return now.load(); }};
    int sent = 0;
    e.setOnEncodedFrame([&](const QByteArray&, std::uint16_t, std::uint16_t, std::uint64_t, bool) { ++sent; });
    e.setRelayMode(c.relay);
    e.encodeKeepaliveIfIdle();  // no picture yet
    EXPECT_EQ(sent, 0);
    now = 100;
    e.encode(picture(), 1000, 60);
    now = 100 + c.justBelow;
    e.encodeKeepaliveIfIdle();
    EXPECT_EQ(sent, 1);
    now = 100 + c.enough;
    e.encodeKeepaliveIfIdle();
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(backend->submissions().back().forceKeyframe);  // an ordinary frame
    EXPECT_EQ(backend->submissions().back().ptsUs, 1000u + 16667);
    // A pending keyframe goes out at once, however recent the last frame.
    e.setForceNextKeyframe();
    e.encodeKeepaliveIfIdle();
    EXPECT_EQ(sent, 3);
    EXPECT_TRUE(backend->submissions().back().forceKeyframe);
  }
}

TEST_F(HostEncoderTest, AFailedSubmissionIsRetriedOnceOnANewSessionAsAKeyframe) {
  encoder.encode(picture(), 1000, 60);
  backend->failSubmissions(1);
  encoder.encode(picture(), 2000, 60);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].key);
  EXPECT_EQ(out[1].pts, 3000u);
  EXPECT_EQ(backend->configs().size(), 2u);
  // Two failures in a row: nothing goes out, and the next frame starts a new session with a keyframe.
  backend->failSubmissions(2);
  encoder.encode(picture(), 4000, 60);
  EXPECT_EQ(out.size(), 2u);
  encoder.encode(picture(), 9000, 60);
  EXPECT_TRUE(out.back().key);
  EXPECT_EQ(backend->configs().size(), 4u);
}

TEST_F(HostEncoderTest, AFailedCreationDropsTheFrameWithoutKeepingIt) {
  backend->failCreations(1);
  encoder.encode(picture(), 1000, 60);
  EXPECT_TRUE(out.empty());
  encoder.requestKeyframe();  // no last picture was kept
  EXPECT_TRUE(out.empty());
  encoder.encode(picture(), 2000, 60);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].key);
}

TEST_F(HostEncoderTest, ARateReachesTheRunningSessionAndTheNextOne) {
  encoder.setTargetKbps(20000);
  encoder.encode(picture(), 1000, 60);
  EXPECT_EQ(backend->configs()[0].kbps, 20000u);
  encoder.setTargetKbps(3000);
  EXPECT_EQ(backend->bitrates(), (std::vector<std::pair<int, std::uint32_t>>{{0, 3000}}));
}

}  // namespace
}  // namespace zv::app::host
