#include "app/host/encode_queue.hpp"

#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

using Kind = PendingPicture::Kind;

PendingPicture picture(Kind kind, std::uint64_t ptsUs) { return {kind, platform::I420Picture::create(16, 16), ptsUs}; }

TEST(EncodeQueue, AFullQueueDropsTheOldestAndOneDrainServesAllThatWait) {
  EncodeQueue queue;
  EXPECT_TRUE(queue.push(picture(Kind::live, 1)).startDrain);
  EXPECT_FALSE(queue.push(picture(Kind::live, 2)).startDrain) << "the drain is already scheduled";
  const auto third = queue.push(picture(Kind::live, 3));
  EXPECT_FALSE(third.startDrain);
  EXPECT_FALSE(third.droppedKeyframe) << "a live picture that was never encoded needs no keyframe";
  EXPECT_EQ(queue.size(), EncodeQueue::kCapacity);
  EXPECT_EQ(queue.dropped(), 1u);
  EXPECT_EQ(queue.pop()->ptsUs, 2u) << "the oldest went";
  EXPECT_EQ(queue.pop()->ptsUs, 3u);
  EXPECT_FALSE(queue.pop()) << "empty: the drain ends";
  EXPECT_TRUE(queue.push(picture(Kind::live, 4)).startDrain) << "and the next push starts another";
}

TEST(EncodeQueue, ADroppedKeyframePictureAsksForAKeyframe) {
  for (const Kind kind : {Kind::firstFrame, Kind::fallback}) {
    EncodeQueue queue;
    queue.push(picture(kind, 1));
    queue.push(picture(Kind::live, 2));
    EXPECT_TRUE(queue.push(picture(Kind::live, 3)).droppedKeyframe);
    EXPECT_FALSE(queue.push(picture(Kind::live, 4)).droppedKeyframe);
  }
}

}  // namespace
}  // namespace zv::app::host
