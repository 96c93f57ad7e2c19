// The slot between the decoder and the picture's drawer.
#include "app/client_view/frame_slot.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "app/platform/hevc_decoder/decoded_picture.hpp"

namespace zv::app::client_view {
namespace {

TEST(FrameSlot, KeepsTheNewestPictureAndCountsEveryChange) {
  FrameSlot slot;
  int changes = 0;
  slot.setOnChange([&] { ++changes; });
  EXPECT_FALSE(slot.latest().picture);
  EXPECT_EQ(slot.latest().generation, 0u);

  const auto first = std::make_shared<platform::DecodedPicture>(nullptr, 1);
  const auto second = std::make_shared<platform::DecodedPicture>(nullptr, 2);
  slot.submitFrame(first);
  slot.submitFrame(second);
  EXPECT_EQ(slot.latest().picture, second);
  EXPECT_EQ(slot.latest().generation, 2u) << "the first was replaced before anybody drew it";

  slot.clearPicture();
  EXPECT_FALSE(slot.latest().picture);
  EXPECT_EQ(slot.latest().generation, 3u);
  EXPECT_EQ(changes, 3);
}

TEST(FrameSlot, TellsOfTheNextPictureOnceItHoldsItAndNotOfAClear) {
  FrameSlot slot;
  std::vector<platform::PictureRef> held;
  slot.callOnNextPicture([&] { held.push_back(slot.latest().picture); });
  slot.clearPicture();
  EXPECT_TRUE(held.empty());
  const auto picture = std::make_shared<platform::DecodedPicture>(nullptr, 1);
  slot.submitFrame(picture);
  slot.submitFrame(std::make_shared<platform::DecodedPicture>(nullptr, 2));
  EXPECT_EQ(held, std::vector<platform::PictureRef>{picture});
}

}  // namespace
}  // namespace zv::app::client_view
