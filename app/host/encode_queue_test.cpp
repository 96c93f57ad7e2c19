#include "app/host/encode_queue.hpp"

#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

using Kind = PendingPicture::Kind;

PendingPicture picture(Kind kind, std::uint64_t ptsUs) { return {kind, platform::I420Picture::create(16, 16), ptsUs}; }

TEST(EncodeQueue, AFullQueueDropsTheOldestAndOneDrainServesAllThatWait) {
  EncodeQueue queue;
  std::uint64_t pts = 0;
  EXPECT_TRUE(queue.push(picture(Kind::live, ++pts)).startDrain);
  while (queue.size() < EncodeQueue::kCapacity)
    EXPECT_FALSE(queue.push(picture(Kind::live, ++pts)).startDrain) << "the drain is already scheduled";
  const auto over = queue.push(picture(Kind::live, ++pts));
  EXPECT_FALSE(over.startDrain);
  EXPECT_FALSE(over.droppedKeyframe) << "a live picture that was never encoded needs no keyframe";
  EXPECT_EQ(queue.size(), EncodeQueue::kCapacity);
  EXPECT_EQ(queue.dropped(), 1u);
  for (std::uint64_t want = 2; want <= pts; ++want) EXPECT_EQ(queue.pop()->ptsUs, want) << "the oldest went";
  EXPECT_FALSE(queue.pop()) << "empty: the drain ends";
  EXPECT_TRUE(queue.push(picture(Kind::live, ++pts)).startDrain) << "and the next push starts another";
}

TEST(EncodeQueue, ADroppedKeyframePictureAsksForAKeyframe) {
  for (const Kind kind : {Kind::firstFrame, Kind::fallback}) {
    EncodeQueue queue;
    queue.push(picture(kind, 1));
    for (std::uint64_t pts = 2; pts <= EncodeQueue::kCapacity; ++pts) queue.push(picture(Kind::live, pts));
    EXPECT_TRUE(queue.push(picture(Kind::live, 10)).droppedKeyframe);
    EXPECT_FALSE(queue.push(picture(Kind::live, 11)).droppedKeyframe);
  }
}

}  // namespace
}  // namespace zv::app::host
