#pragma once
// Where the remote picture sits in the view: the aspect fit (the picture's half-size in normalised device
// coordinates, letterboxed, or stretched in single-app mode when the shapes are close), the zoom and pan the
// session screen keeps, and the mapping of a point of the view onto the picture as fractions 0..1.
#include <optional>

namespace zv::app::client_view {

struct FitScale {
  float sx = 1;
  float sy = 1;
  bool operator==(const FitScale&) const = default;
};

// viewAspect: view width / height; pictureAspect: picture width / height.
FitScale aspectFit(double viewAspect, double pictureAspect, bool singleAppMode);

// Zoom (1 = none, at most 4) and the picture's shift in normalised device coordinates (y up).
struct Viewport {
  static constexpr float kMaxZoom = 4.0f;
  float zoom = 1.0f;
  float panX = 0.0f;
  float panY = 0.0f;
  bool singleAppMode = false;
  bool operator==(const Viewport&) const = default;
};

// The viewport with zoom capped at 4 (1 for anything at most 1.001) and the pan held where the zoomed picture's
// edge stays outside the area the unzoomed picture covers.
Viewport clampedViewport(Viewport requested, FitScale fit);

// The picture's quad in a view of w by h pixels for the requested viewport: its half-size in normalised device
// coordinates (the aspect fit times the zoom) and its shift (the clamped pan), with its edges on whole pixels.
// What both picture views draw.
struct PictureQuad {
  float halfX = 1, halfY = 1;
  float panX = 0, panY = 0;
};
PictureQuad pictureQuad(double w, double h, double pictureAspect, const Viewport& requested);
// Whether the quad in a w by h view covers exactly the picture's own pixels (pictureWidth by pictureHeight), so
// that every view pixel is one picture pixel and needs no filtering.
bool atOwnSize(const PictureQuad& quad, double w, double h, int pictureWidth, int pictureHeight);

struct NormPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NormPoint&) const = default;
};

// The point (x, y) of a view of width w and height h (y from the top), as fractions of the letterboxed picture of
// the given aspect, clamped to 0..1 so that the bars map onto the nearest edge; none for a view of 1 or less in
// either dimension. Zoom and pan do not enter it.
std::optional<NormPoint> normalizedVideoPoint(double x, double y, double w, double h, double pictureAspect);

// The picture's rectangle inside a w by h view, in the view's pixels (left, top, width, height).
struct PictureRect {
  double left = 0, top = 0, width = 0, height = 0;
};
PictureRect letterboxRect(double w, double h, double pictureAspect);

}  // namespace zv::app::client_view
