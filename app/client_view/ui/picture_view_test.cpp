// The picture views' pacing and the part of a picture the software view converts.
#include <gtest/gtest.h>

#include "app/client_view/ui/picture_view.hpp"
#include "app/client_view/ui/software_picture_view.hpp"

namespace zv::app::client_view::ui {
namespace {

using namespace std::chrono_literals;

TEST(DrawDelay, APictureIsDrawnAtOnceUnlessTheLastDrawWasLessThanARefreshAgo) {
  const std::chrono::nanoseconds refresh = 16'666'667ns;
  struct Case {
    std::optional<std::chrono::nanoseconds> sinceLastDraw;
    std::chrono::nanoseconds delay;
  } cases[] = {
      {std::nullopt, 0ns},             // never drawn
      {refresh, 0ns},                  // exactly a refresh ago
      {40ms, 0ns},                     // long ago: no wait for any tick
      {5ms, refresh - 5ms},            // the rest of the refresh
      {0ns, refresh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drawDelay(c.sinceLastDraw, refresh), c.delay)
        << (c.sinceLastDraw ? c.sinceLastDraw->count() : -1);
  }
}

TEST(ShownPart, OnlyWhatTheViewShowsIsConverted) {
  const QSize view(1920, 1080), picture(1920, 1080);
  struct Case {
    const char* what;
    Viewport viewport;
    ShownPart part;
  } cases[] = {
      {"whole, at its own size", {}, {QRect(0, 0, 1920, 1080), QSize(1920, 1080), QPoint(0, 0)}},
      // 4x about the centre: the middle quarter each way, on even pixels, at 4x.
      {"zoom 4 at the centre", {4, 0, 0}, {QRect(720, 404, 480, 272), QSize(1920, 1088), QPoint(0, -4)}},
      // Panned to the far left and top: the picture's corner at the view's.
      {"zoom 4 at the top left", {4, 3, -3}, {QRect(0, 0, 480, 270), QSize(1920, 1080), QPoint(0, 0)}},
  };
  for (const auto& c : cases) {
    const auto part = shownPart(pictureQuad(view.width(), view.height(), 16.0 / 9, c.viewport), view, picture);
    ASSERT_TRUE(part) << c.what;
    EXPECT_EQ(*part, c.part) << c.what << ": " << part->source.x() << "," << part->source.y() << " "
                             << part->source.width() << "x" << part->source.height() << " -> "
                             << part->size.width() << "x" << part->size.height() << " at " << part->at.x() << ","
                             << part->at.y();
  }
  // A letterboxed picture: its rows all shown, placed on the bar's edge.
  const auto boxed = shownPart(pictureQuad(1920, 1200, 16.0 / 9, {}), QSize(1920, 1200), picture);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(*boxed, (ShownPart{QRect(0, 0, 1920, 1080), QSize(1920, 1080), QPoint(0, 60)}));
}

}  // namespace
}  // namespace zv::app::client_view::ui
