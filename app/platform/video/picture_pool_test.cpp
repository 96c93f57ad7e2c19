#include "app/platform/video/picture_pool.hpp"

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

TEST(PicturePool, GivesBackOnlyPicturesNobodyHolds) {
  PicturePool pool;
  auto first = pool.acquire(64, 32);
  ASSERT_TRUE(first);
  first->y()[0] = 200;
  const I420Picture* address = first.get();
  auto second = pool.acquire(64, 32);
  EXPECT_NE(second.get(), address) << "the first is still held";
  first.reset();
  auto again = pool.acquire(64, 32);
  EXPECT_EQ(again.get(), address) << "the first came back";
  EXPECT_EQ(again->y()[0], 200) << "as it was: the pool neither clears nor fills";
  // A held picture shared as a PictureBuffer (the encoder's last) stays out of the pool.
  PictureBuffer kept = again;
  again.reset();
  EXPECT_NE(pool.acquire(64, 32).get(), address);
}

TEST(PicturePool, DropsPicturesOfAnotherSizeAndMakesOnlyValidOnes) {
  PicturePool pool;
  pool.acquire(64, 32)->y()[0] = 200;
  auto large = pool.acquire(128, 64);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width(), 128);
  large.reset();
  EXPECT_EQ(pool.acquire(64, 32)->y()[0], 16) << "a new black one: the marked one went when the size changed";
  EXPECT_FALSE(pool.acquire(63, 32));
  EXPECT_FALSE(pool.acquire(0, 0));
}

}  // namespace
}  // namespace zv::app::platform
