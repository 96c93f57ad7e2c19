#include "app/client_view/picture_fit.hpp"

#include <algorithm>
#include <cmath>

namespace zv::app::client_view {

FitScale aspectFit(double v, double a, bool singleAppMode) {
  if (!(v > 0.01) || !(a > 0.01)) return {};
  if (singleAppMode && ((v < 1) == (a < 1))) {
    const double ratio = a / v;
    if (ratio >= 0.74 && ratio <= 1.36) return {};
  }
  if (a < v) return {static_cast<float>(a / v), 1.0f};
  return {1.0f, static_cast<float>(v / a)};
}

Viewport clampedViewport(Viewport requested, FitScale fit) {
  Viewport out;
  out.singleAppMode = requested.singleAppMode;
  if (!(requested.zoom > 1.001f)) return out;
  out.zoom = std::min(requested.zoom, Viewport::kMaxZoom);
  const float mx = std::max(0.0f, fit.sx * (out.zoom - 1));
  const float my = std::max(0.0f, fit.sy * (out.zoom - 1));
  out.panX = std::clamp(requested.panX, -mx, mx);
  out.panY = std::clamp(requested.panY, -my, my);
  return out;
}

namespace {

// The quad moved and resized by less than a pixel so that its edges fall on whole pixels: a picture shown at its
// own size then puts each of its pixels on one of the view's, where half a pixel off would blend neighbours.
PictureQuad onWholePixels(const PictureQuad& q, double w, double h) {
  const double width = std::round(q.halfX * w), height = std::round(q.halfY * h);
  const double left = std::round((1 + q.panX) * w / 2 - width / 2);
  const double top = std::round((1 - q.panY) * h / 2 - height / 2);
  return {static_cast<float>(width / w), static_cast<float>(height / h),
          static_cast<float>((left + width / 2) * 2 / w - 1), static_cast<float>(1 - (top + height / 2) * 2 / h)};
}

}  // namespace

PictureQuad pictureQuad(double w, double h, double a, const Viewport& requested) {
  const FitScale fit = aspectFit(h > 1 ? w / h : a, a, requested.singleAppMode);
  const Viewport view = clampedViewport(requested, fit);
  const PictureQuad quad{fit.sx * view.zoom, fit.sy * view.zoom, view.panX, view.panY};
  return w >= 1 && h >= 1 ? onWholePixels(quad, w, h) : quad;
}

bool atOwnSize(const PictureQuad& quad, double w, double h, int pictureWidth, int pictureHeight) {
  return std::lround(quad.halfX * w) == pictureWidth && std::lround(quad.halfY * h) == pictureHeight;
}

PictureRect letterboxRect(double w, double h, double a) {
  if (!(a > 0.01) || h <= 0) return {0, 0, w, h};
  if (a < w / h) {
    const double width = a * h;
    return {(w - width) / 2, 0, width, h};
  }
  const double height = w / a;
  return {0, (h - height) / 2, w, height};
}

std::optional<NormPoint> normalizedVideoPoint(double x, double y, double w, double h, double a) {
  if (w <= 1 || h <= 1) return std::nullopt;
  const PictureRect r = letterboxRect(w, h, a);
  return NormPoint{std::clamp((x - r.left) / r.width, 0.0, 1.0), std::clamp((y - r.top) / r.height, 0.0, 1.0)};
}

}  // namespace zv::app::client_view
