#include "core/session/assembler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/messages/media_headers.hpp"

namespace zv::assembler {
namespace {

using ::testing::ElementsAreArray;

constexpr std::uint64_t kT0 = 1'700'000'000'000;

struct Chunk {
  std::uint32_t id;
  std::uint16_t index = 0;
  std::uint16_t count = 1;
  bool keyframe = false;
  std::uint8_t format = 1;
};

// The bytes of chunk `index` of frame `id`: three bytes that name both.
std::vector<std::uint8_t> body(std::uint32_t id, std::uint16_t index) {
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(index)};
}

std::vector<std::uint8_t> payload(const Chunk& c) {
  messages::VideoChunkHeader h;
  h.frame_id = c.id;
  h.chunk_index = c.index;
  h.chunk_count = c.count;
  h.pts_us = std::uint64_t{c.id} * 1000;
  h.width = 1920;
  h.height = 1080;
  h.frame_kind = c.format;
  h.keyframe = c.keyframe;
  std::vector<std::uint8_t> out;
  h.write_into(out);
  const auto b = body(c.id, c.index);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Chunk key(std::uint32_t id) { return {id, 0, 1, true}; }
Chunk delta(std::uint32_t id) { return {id, 0, 1, false}; }

// The ids of the delivered frames; empty for Nothing, {-1} for KeyframeNeeded.
std::vector<std::int64_t> ids(const AssemblerOutput& out) {
  if (std::holds_alternative<KeyframeNeeded>(out)) return {-1};
  std::vector<std::int64_t> r;
  if (const auto* f = std::get_if<Frames>(&out)) {
    for (const auto& frame : f->frames) r.push_back(frame.frame_id);
  }
  return r;
}

class AssemblerTest : public ::testing::Test {
 protected:
  AssemblerOutput push(const Chunk& c) { return a_.push_rtp_payload_at(payload(c), now_); }
  std::vector<std::int64_t> push_ids(const Chunk& c) { return ids(push(c)); }

  std::uint64_t now_ = kT0;
  ZeroDelayAssembler a_{kT0};
};

TEST_F(AssemblerTest, DeliversInIdOrderThroughPushSequences) {
  using Ids = std::vector<std::int64_t>;
  struct Step {
    Chunk chunk;
    Ids out;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a single-chunk keyframe at once", {{key(10), {10}}}},
      {"a delta frame before any keyframe is dropped", {{delta(9), {}}, {key(10), {10}}, {delta(11), {11}}}},
      {"a gap parks and fills", {{key(10), {10}}, {delta(12), {}}, {delta(11), {11, 12}}}},
      {"a keyframe skips a gap and drops what is older",
       {{key(10), {10}}, {delta(15), {}}, {delta(16), {}}, {delta(17), {}}, {delta(18), {}}, {delta(21), {}},
        {key(20), {20, 21}}, {delta(15), {}}, {delta(22), {22}}}},
      {"frames already delivered or parked are refused",
       {{key(10), {10}}, {delta(10), {}}, {delta(9), {}}, {delta(12), {}}, {delta(12), {}}, {delta(11), {11, 12}}}},
      {"three chunks in any order, a repeat counting once",
       {{key(1), {1}},
        {{2, 2, 3}, {}},
        {{2, 0, 3}, {}},
        {{2, 2, 3}, {}},
        {{2, 1, 3}, {2}}}},
      {"an index equal to the count is refused", {{key(1), {1}}, {{2, 1, 1}, {}}, {delta(2), {2}}}},
      {"a chunk count of zero is refused", {{key(1), {1}}, {{2, 0, 0}, {}}, {delta(2), {2}}}},
      {"ids run on across the wrap", {{key(4294967294u), {4294967294}}, {delta(0), {}}, {delta(4294967295u), {4294967295, 0}}, {delta(1), {1}}}},
      {"while waiting, a keyframe's chunk without the keyframe bit is refused",
       {{{7, 0, 2, true}, {}}, {{7, 1, 2, false}, {}}, {{7, 1, 2, true}, {7}}}},
  };
  for (const Case& c : cases) {
    ZeroDelayAssembler a(kT0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(ids(a.push_rtp_payload_at(payload(c.steps[i].chunk), kT0)), c.steps[i].out)
          << c.what << ", step " << i;
    }
  }
}

TEST_F(AssemblerTest, FrameCarriesItsBytesAndHeader) {
  push(key(1));
  EXPECT_TRUE(ids(push({2, 1, 3})).empty());
  EXPECT_TRUE(ids(push({2, 0, 3})).empty());
  const auto out = push({2, 2, 3});
  ASSERT_TRUE(std::holds_alternative<Frames>(out));
  const AssembledFrame& f = std::get<Frames>(out).frames.at(0);
  std::vector<std::uint8_t> expected;
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto b = body(2, i);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(f.data, expected);
  EXPECT_EQ(f.data.capacity(), expected.size());

  // In order, the frame is the buffer its chunks arrived in, with room for at most one chunk more.
  EXPECT_TRUE(ids(push({3, 0, 3})).empty());
  EXPECT_TRUE(ids(push({3, 1, 3})).empty());
  const auto in_order = push({3, 2, 3});
  ASSERT_TRUE(std::holds_alternative<Frames>(in_order));
  const AssembledFrame& g = std::get<Frames>(in_order).frames.at(0);
  expected.clear();
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto b = body(3, i);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(g.data, expected);
  EXPECT_LE(g.data.capacity(), expected.size() + messages::kVideoChunkBytes);
  EXPECT_EQ(f.pts_us, 2000u);
  EXPECT_EQ(f.width, 1920);
  EXPECT_EQ(f.height, 1080);
  EXPECT_FALSE(f.keyframe);
  EXPECT_EQ(a_.buffered_bytes(), 0u);
}

TEST_F(AssemblerTest, FormatByteAndShortPayloads) {
  const std::pair<int, int> formats[] = {{1, 1}, {2, 2}, {3, 3}, {7, 1}, {0, 1}};
  for (const auto& [written, read] : formats) {
    ZeroDelayAssembler a(kT0);
    const auto out = a.push_rtp_payload_at(payload({5, 0, 1, true, static_cast<std::uint8_t>(written)}), kT0);
    EXPECT_EQ(std::get<Frames>(out).frames.at(0).format, read) << written;
  }
  const auto p = payload(key(1));
  EXPECT_TRUE(std::holds_alternative<Nothing>(a_.push_rtp_payload_at(std::span(p).first(21), now_)));
  EXPECT_TRUE(a_.waiting_for_keyframe());
}

TEST_F(AssemblerTest, TheNinthParkedFrameAsksForAKeyframe) {
  push(key(10));
  for (std::uint32_t id = 12; id < 20; ++id) EXPECT_TRUE(push_ids(delta(id)).empty()) << id;
  EXPECT_EQ(a_.parked_count(), 8u);
  EXPECT_EQ(push_ids(delta(20)), std::vector<std::int64_t>{-1});
  EXPECT_EQ(a_.parked_count(), 0u);
  EXPECT_EQ(a_.partial_count(), 0u);
  EXPECT_TRUE(a_.waiting_for_keyframe());
  EXPECT_TRUE(push_ids(delta(21)).empty()) << "waiting: delta chunks are dropped";
  EXPECT_EQ(push_ids(key(22)), std::vector<std::int64_t>{22});
}

TEST_F(AssemblerTest, EvictionTakesTheSerialOldestAcrossTheWrap) {
  // Delivered 4294967290; twelve incomplete frames straddle the wrap: 4294967291..4294967295 and 0..6.
  push(key(4294967290u));
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < 12; ++i) open.push_back(4294967291u + i);
  for (const auto id : open) EXPECT_TRUE(push_ids({id, 0, 2, true}).empty());
  ASSERT_EQ(a_.partial_count(), 12u);
  // A thirteenth, a keyframe chunk, evicts the oldest (4294967291, not frame 0) without a reset.
  EXPECT_TRUE(push_ids({7, 0, 2, true}).empty());
  EXPECT_EQ(a_.partial_count(), 12u);
  EXPECT_TRUE(push_ids({4294967291u, 1, 2, true}).empty()) << "evicted: its second chunk starts it anew";
  EXPECT_EQ(push_ids({0, 1, 2, true}), std::vector<std::int64_t>{0}) << "frame 0 survived";
}

TEST_F(AssemblerTest, EvictionByAnIncompleteDeltaAsksForAKeyframe) {
  push(key(1));
  for (std::uint32_t id = 2; id < 14; ++id) push({id, 0, 2, false});
  ASSERT_EQ(a_.partial_count(), 12u);
  EXPECT_EQ(push_ids({14, 0, 2, false}), std::vector<std::int64_t>{-1});
  EXPECT_TRUE(a_.waiting_for_keyframe());
  EXPECT_EQ(a_.partial_count(), 0u);
}

TEST_F(AssemblerTest, AnEvictingDeltaThatCompletesIsParkedAndThenResets) {
  push(key(1));
  for (std::uint32_t id = 3; id < 15; ++id) push({id, 0, 2, false});
  EXPECT_EQ(push_ids(delta(15)), std::vector<std::int64_t>{-1});
}

TEST_F(AssemblerTest, StaleTimeouts) {
  // Right after construction: false until the repeat interval, then once per interval.
  EXPECT_FALSE(a_.poll_stale_timeout(kT0 + 499, 300, 400, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(kT0 + 500, 300, 400, 500));
  EXPECT_FALSE(a_.poll_stale_timeout(kT0 + 999, 300, 400, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(kT0 + 1000, 300, 400, 500));
  EXPECT_FALSE(a_.poll_stale_timeout(kT0 - 5000, 300, 400, 500)) << "a clock stepping back reads as no time";

  // Streaming: a parked frame stalls after the stall time-out.
  now_ = kT0 + 2000;
  push(key(1));
  push(delta(3));
  EXPECT_FALSE(a_.poll_stale_timeout(now_ + 299, 300, 10000, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(now_ + 300, 300, 10000, 500));
  EXPECT_TRUE(a_.waiting_for_keyframe());
  EXPECT_EQ(a_.parked_count(), 0u);
  EXPECT_FALSE(a_.poll_stale_timeout(now_ + 799, 300, 10000, 500)) << "the stall counted as a request";

  // Streaming: an old partial frame is dropped with the parked ones.
  now_ = kT0 + 4000;
  push(key(5));
  push({6, 0, 2});
  push(delta(8));
  EXPECT_FALSE(a_.poll_stale_timeout(now_ + 399, 10000, 400, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(now_ + 400, 10000, 400, 500));
  EXPECT_EQ(a_.partial_count(), 0u);
  EXPECT_EQ(a_.parked_count(), 0u);
  EXPECT_TRUE(a_.waiting_for_keyframe());
  EXPECT_FALSE(a_.poll_stale_timeout(now_ + 899, 10000, 400, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(now_ + 900, 10000, 400, 500));
}

TEST_F(AssemblerTest, AnExpiredPartialWhileWaitingKeepsTheRequestTime) {
  push({1, 0, 2, true});  // an incomplete keyframe while waiting
  EXPECT_TRUE(a_.poll_stale_timeout(kT0 + 400, 10000, 400, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(kT0 + 500, 10000, 400, 500)) << "the request time stayed at construction";
}

TEST_F(AssemblerTest, DeliveryWhileFramesStayParkedRestartsTheStallClock) {
  push(key(1));
  push(delta(3));
  push(delta(5));
  now_ += 200;
  EXPECT_EQ(push_ids(delta(2)), (std::vector<std::int64_t>{2, 3}));
  EXPECT_FALSE(a_.poll_stale_timeout(now_ + 299, 300, 10000, 500));
  EXPECT_TRUE(a_.poll_stale_timeout(now_ + 300, 300, 10000, 500));
}

TEST_F(AssemblerTest, ReassemblyMemoryIsBounded) {
  push(key(1));
  // A chunk count of 65535 for each of many frames, every chunk 1140 bytes: the budget ends it with a reset.
  bool reset = false;
  for (std::uint32_t id = 2; id < 14 && !reset; ++id) {
    for (std::uint16_t index = 0; index < 65535 && !reset; ++index) {
      messages::VideoChunkHeader h;
      h.frame_id = id;
      h.chunk_index = index;
      h.chunk_count = 65535;
      std::vector<std::uint8_t> p;
      h.write_into(p);
      p.resize(messages::VideoChunkHeader::kSize + 60000);
      reset = std::holds_alternative<KeyframeNeeded>(a_.push_rtp_payload_at(p, now_));
      EXPECT_LE(a_.buffered_bytes(), ZeroDelayAssembler::kMaxBufferedBytes);
    }
  }
  EXPECT_TRUE(reset);
  EXPECT_EQ(a_.buffered_bytes(), 0u);
}

}  // namespace
}  // namespace zv::assembler
