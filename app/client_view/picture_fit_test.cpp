// The picture's place in the view: aspect fit, viewport limits and the pointer mapping.
#include "app/client_view/picture_fit.hpp"

#include <gtest/gtest.h>

namespace zv::app::client_view {
namespace {

TEST(PictureFit, LetterboxesAndSnapsCloseShapesInSingleAppMode) {
  struct Case {
    double view, picture;
    bool singleApp;
    float sx, sy;
  } cases[] = {
      {1.6, 16.0 / 9, false, 1, 0.9f},           // 1920x1080 in 1600x1000
      {1.0, 16.0 / 9, false, 1, 0.5625f},        // in 1000x1000
      {1.6, 1080.0 / 1920, false, 0.3516f, 1},   // portrait in 1600x1000
      {1.6, 1.9, true, 1, 1},                    // ratio 1.1875: stretched
      {1.6, 2.3, true, 1, 1.6f / 2.3f},          // ratio 1.4375: normal fit
      {1.2, 0.9, true, 0.75f, 1},                // the sides of 1 differ
      {0.0, 1.5, false, 1, 1},                   // no view yet
  };
  for (const auto& c : cases) {
    const FitScale fit = aspectFit(c.view, c.picture, c.singleApp);
    EXPECT_NEAR(fit.sx, c.sx, 1e-4) << c.view << " " << c.picture;
    EXPECT_NEAR(fit.sy, c.sy, 1e-4) << c.view << " " << c.picture;
  }
}

TEST(PictureFit, ZoomIsCappedAndPanStaysInsideThePicture) {
  EXPECT_EQ(clampedViewport({1.0005f, 0.3f, 0.3f}, {1, 1}), Viewport{});
  EXPECT_EQ(clampedViewport({10, 0, 0}, {1, 1}).zoom, 4.0f);
  const Viewport v = clampedViewport({2, 3, -3}, {1, 0.5f});
  EXPECT_EQ(v.panX, 1.0f);
  EXPECT_EQ(v.panY, -0.5f);
  // 1920x1080 in 1600x1000 at zoom 2: the fit times the zoom, the pan held at the fit's edge.
  const PictureQuad quad = pictureQuad(1600, 1000, 16.0 / 9, {2, 3, 0});
  EXPECT_NEAR(quad.halfX, 2.0f, 1e-5);
  EXPECT_NEAR(quad.halfY, 1.8f, 1e-5);
  EXPECT_EQ(quad.panX, 1.0f);
  EXPECT_EQ(quad.panY, 0.0f);
}

TEST(PictureFit, APictureIsAtItsOwnSizeOnlyWhereEachViewPixelIsOneOfItsPixels) {
  struct Case {
    double w, h;
    int pictureWidth, pictureHeight;
    float zoom;
    bool own;
  } cases[] = {
      {1920, 1080, 1920, 1080, 1, true},
      {1920, 1081, 1920, 1080, 1, true},   // a spare row: letterboxed, still pixel for pixel
      {1921, 1080, 1920, 1080, 1, true},
      {1600, 1000, 1920, 1080, 1, false},  // scaled down
      {960, 540, 960, 540, 2, false},      // zoomed
      {1920, 1080, 1280, 720, 1, false},   // scaled up
  };
  for (const auto& c : cases) {
    const PictureQuad quad = pictureQuad(c.w, c.h, double(c.pictureWidth) / c.pictureHeight, {c.zoom, 0, 0});
    EXPECT_EQ(atOwnSize(quad, c.w, c.h, c.pictureWidth, c.pictureHeight), c.own) << c.w << "x" << c.h;
  }
}

TEST(PictureFit, PointsMapOntoTheLetterboxedPicture) {
  // Aspect 2 in 1000x1000: the picture is the band 250..750.
  EXPECT_EQ(normalizedVideoPoint(500, 500, 1000, 1000, 2.0), (NormPoint{0.5, 0.5}));
  EXPECT_EQ(normalizedVideoPoint(300, 10, 1000, 1000, 2.0)->y, 0.0);
  EXPECT_EQ(normalizedVideoPoint(300, 990, 1000, 1000, 2.0)->y, 1.0);
  // A pillarboxed 4:3 picture in 1600x900: a click in the left bar gives x = 0 and the clicked row.
  EXPECT_EQ(normalizedVideoPoint(50, 450, 1600, 900, 4.0 / 3), (NormPoint{0.0, 0.5}));
  EXPECT_EQ(normalizedVideoPoint(5, 5, 1, 600, 1.5), std::nullopt);
}

}  // namespace
}  // namespace zv::app::client_view
