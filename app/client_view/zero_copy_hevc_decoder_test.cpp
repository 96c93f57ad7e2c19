#include "app/client_view/zero_copy_hevc_decoder.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/platform/hevc_decoder/fake_hevc_decoder.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::client_view {
namespace {

using platform::FakeHevcDecoderBackend;
using Bytes = std::vector<std::uint8_t>;

constexpr int kVps = 32, kSps = 33, kPps = 34, kIdr = 19, kTrail = 1, kSei = 39, kSeiSuffix = 40;

// A NAL unit of a type with a two-byte header and a payload byte.
Bytes nal(int type, std::uint8_t payload = 0xAB) { return {static_cast<std::uint8_t>(type << 1), 1, payload}; }

Bytes accessUnit(const std::vector<Bytes>& units, bool shortCodes = false) {
  Bytes out;
  for (const auto& u : units) {
    if (!shortCodes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// What the session is given for these units: each behind a 4-byte start code.
Bytes sampleOf(const std::vector<Bytes>& units) { return accessUnit(units); }

class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() {
    decoder.setOnFrameDecoded([this](platform::PictureRef p) {
      std::lock_guard lock(mutex);
      pictures.push_back(p->ptsUs());
    });
    decoder.setOnNeedsKeyframe([this] { ++keyframeRequests; });
  }
  void feed(const Bytes& au, std::uint64_t pts = 1) { decoder.decodeAnnexBFrame(au.data(), au.size(), pts); }
  Bytes keyframe(std::uint8_t spsPayload = 1) {
    return accessUnit({nal(kVps), nal(kSps, spsPayload), nal(kPps), nal(kIdr)});
  }
  std::vector<std::uint64_t> delivered() {
    std::lock_guard lock(mutex);
    return pictures;
  }

  std::atomic<double> now{100.0};
  std::shared_ptr<FakeHevcDecoderBackend> backend = std::make_shared<FakeHevcDecoderBackend>();
  ZeroCopyHEVCDecoder decoder{backend, [this] { return now.load(); }};
  std::mutex mutex;
  std::vector<std::uint64_t> pictures;
  std::atomic<int> keyframeRequests{0};
};

TEST_F(DecoderTest, NonKeyframesBeforeTheFirstKeyframeAskForOneAtMostEvery350Ms) {
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 1);
  now = now + 0.2;
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 1);
  now = now + 0.15;  // 0.35 s after the first
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 2);
  EXPECT_TRUE(delivered().empty());
  EXPECT_TRUE(backend->sessions().empty());
}

TEST_F(DecoderTest, AKeyframeBuildsASessionThatLaterFramesReuse) {
  feed(keyframe(), 1234567);
  feed(accessUnit({nal(kTrail)}), 1250000);
  feed(keyframe(), 1300000);  // the same parameter sets: no new session
  EXPECT_EQ(delivered(), (std::vector<std::uint64_t>{1234567, 1250000, 1300000}));
  ASSERT_EQ(backend->sessions().size(), 1u);
  EXPECT_EQ(backend->sessions()[0].vps, nal(kVps));
  EXPECT_EQ(backend->sessions()[0].sps, nal(kSps, 1));
  EXPECT_EQ(backend->sessions()[0].pps, nal(kPps));
  // The sample holds the slice only, behind a 4-byte start code.
  EXPECT_EQ(backend->decoded()[0].sample, sampleOf({nal(kIdr)}));
  // A different SPS makes a new session and ends the old one.
  feed(keyframe(2), 1400000);
  EXPECT_EQ(backend->sessions().size(), 2u);
  decoder.drainTeardownForTesting();
  EXPECT_EQ(backend->destroyedSessions(), 1);
  EXPECT_EQ(keyframeRequests, 0);
}

TEST_F(DecoderTest, StartCodesOfEitherLengthSplitAlikeAndSeiNeverReachesTheSample) {
  const std::vector<Bytes> units = {nal(kVps), nal(kSps), nal(kPps), nal(kSei), nal(kIdr, 1), nal(kTrail, 2),
                                    nal(kSeiSuffix)};
  Bytes mixed = {0x55, 0x00};  // junk before the first start code
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i % 2) mixed.push_back(0);
    mixed.insert(mixed.end(), {0, 0, 1});
    mixed.insert(mixed.end(), units[i].begin(), units[i].end());
  }
  feed(accessUnit(units, true));
  feed(accessUnit(units, false));
  feed(mixed);
  const auto decoded = backend->decoded();
  ASSERT_EQ(decoded.size(), 3u);
  for (const auto& d : decoded) EXPECT_EQ(d.sample, sampleOf({nal(kIdr, 1), nal(kTrail, 2)}));
}

TEST_F(DecoderTest, ShortOrSlicelessAccessUnitsAreIgnoredAndCacheNothing) {
  feed({0, 0, 0, 1});  // shorter than 5 bytes
  feed({1, 2, 3, 4, 5, 6, 7});  // no start code
  feed(accessUnit({nal(kVps), nal(kSps), nal(kPps), nal(kSei)}));
  EXPECT_EQ(keyframeRequests, 0);
  // Nothing was cached: a keyframe without parameter sets cannot be decoded.
  feed(accessUnit({nal(kIdr)}));
  EXPECT_EQ(keyframeRequests, 1);
  EXPECT_TRUE(backend->sessions().empty());
}

TEST_F(DecoderTest, InvalidateResetsTheThrottleAndClearedParameterSetsNeedNewOnes) {
  feed(keyframe());
  ASSERT_EQ(delivered().size(), 1u);
  feed(accessUnit({nal(kTrail)}));  // fine on the session
  decoder.invalidate(true);
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 1);  // at once: the throttle was reset
  now = now + 1;
  feed(accessUnit({nal(kIdr)}));  // a keyframe, but the parameter sets are gone
  EXPECT_EQ(keyframeRequests, 2);
  EXPECT_EQ(delivered().size(), 2u);
  // Without clearing, the cached sets serve the next keyframe.
  feed(keyframe());
  decoder.invalidate(false);
  feed(accessUnit({nal(kIdr)}), 77);
  EXPECT_EQ(delivered().back(), 77u);
}

TEST_F(DecoderTest, TheLargestTimeIsSubmittedAsTheLargestSignedOne) {
  feed(keyframe(), UINT64_MAX);
  EXPECT_EQ(backend->decoded()[0].ptsUs, static_cast<std::uint64_t>(INT64_MAX));
  EXPECT_EQ(delivered(), (std::vector<std::uint64_t>{static_cast<std::uint64_t>(INT64_MAX)}));
}

TEST_F(DecoderTest, ErrorsResetTheSessionOnceAndAskForAKeyframe) {
  struct Case {
    const char* name;
    FakeHevcDecoderBackend::Answer answer;
  };
  for (const Case& c : {Case{"output error", FakeHevcDecoderBackend::Answer::OutputError},
                        Case{"queue error", FakeHevcDecoderBackend::Answer::QueueError}}) {
    SCOPED_TRACE(c.name);
    feed(keyframe());
    const auto sessions = backend->sessions().size();
    const int requests = keyframeRequests;
    backend->planAnswers({c.answer});
    feed(accessUnit({nal(kTrail)}));
    EXPECT_EQ(keyframeRequests, requests + 1);
    // Waiting for a keyframe now: a plain frame is dropped (throttled: no second request yet).
    feed(accessUnit({nal(kTrail)}));
    EXPECT_EQ(keyframeRequests, requests + 1);
    // The next keyframe with the cached parameter sets makes a session again.
    feed(accessUnit({nal(kIdr)}), 5);
    EXPECT_EQ(backend->sessions().size(), sessions + 1);
    EXPECT_EQ(delivered().back(), 5u);
    now = now + 1;
  }
  // A failed session creation also waits for a keyframe and asks for one.
  backend->failNextCreation();
  feed(keyframe(9));
  EXPECT_EQ(keyframeRequests, 3);
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 3);
}

TEST_F(DecoderTest, ASessionReplacedWhileDecodingDeliversNothingAndItsErrorCountsForNothing) {
  feed(keyframe());
  // One frame on the first session fails late; meanwhile a new SPS replaces the session.
  backend->planAnswers({FakeHevcDecoderBackend::Answer::OutputError, FakeHevcDecoderBackend::Answer::Picture});
  backend->holdDecodes(true);
  std::thread old([&] { feed(accessUnit({nal(kTrail)}), 10); });
  ASSERT_TRUE(platform::testing::waitFor([&] { return backend->decoded().size() == 2; }));
  std::thread replacing([&] { feed(keyframe(2), 20); });
  ASSERT_TRUE(platform::testing::waitFor([&] { return backend->decoded().size() == 3; }));
  backend->holdDecodes(false);
  old.join();
  replacing.join();
  EXPECT_EQ(delivered(), (std::vector<std::uint64_t>{1, 20}));
  EXPECT_EQ(keyframeRequests, 0);
  // The new session carries on.
  feed(accessUnit({nal(kTrail)}), 30);
  EXPECT_EQ(delivered().back(), 30u);
  EXPECT_EQ(backend->sessions().size(), 2u);
}

TEST_F(DecoderTest, AnInvalidatedSessionEndsOnceAfterItsLastSubmit) {
  feed(keyframe());
  backend->holdDecodes(true);
  std::thread a([&] { feed(accessUnit({nal(kTrail)}), 2); });
  std::thread b([&] { feed(accessUnit({nal(kTrail)}), 3); });
  ASSERT_TRUE(platform::testing::waitFor([&] { return backend->decoded().size() == 3; }));
  decoder.invalidate(false);
  decoder.drainTeardownForTesting();
  EXPECT_EQ(backend->destroyedSessions(), 0);
  backend->holdDecodes(false);
  a.join();
  b.join();
  decoder.drainTeardownForTesting();
  EXPECT_EQ(backend->destroyedSessions(), 1);
  EXPECT_EQ(delivered(), (std::vector<std::uint64_t>{1}));  // the held pictures were of the old generation
}

TEST_F(DecoderTest, WhileSuspendedEveryFrameIsDropped) {
  feed(keyframe());
  decoder.setSuspended(true);
  feed(keyframe(), 2);
  EXPECT_EQ(delivered().size(), 1u);
  decoder.setSuspended(false);
  feed(accessUnit({nal(kTrail)}));
  EXPECT_EQ(keyframeRequests, 1);
  feed(accessUnit({nal(kIdr)}), 3);
  EXPECT_EQ(delivered().back(), 3u);
}

}  // namespace
}  // namespace zv::app::client_view
