#include "app/host_tools/window_thumbnails.hpp"

#include <algorithm>
#include <cmath>

#include "app/host_tools/snapshot_jpeg.hpp"

namespace zv::app::host_tools {

int thumbnailHeight(int windowWidth, int windowHeight) {
  const double ratio = static_cast<double>(std::max(windowHeight, 1)) / std::max(windowWidth, 1);
  return std::clamp(static_cast<int>(std::lround(ratio * kThumbnailWidth)), 96, 240);
}

QString thumbnailBase64(platform::ScreenCapture& capture, std::uint32_t windowId, int windowWidth, int windowHeight) {
  const int height = thumbnailHeight(windowWidth, windowHeight);
  // The capture makes even sizes; an odd height is cut from one row more.
  auto still = capture.captureStill(platform::WindowFilter{windowId}, kThumbnailWidth, height + height % 2);
  if (!still || !*still) return {};
  return QString::fromLatin1(jpegOf(**still, height, kThumbnailJpegQuality).toBase64());
}

void addThumbnails(platform::ScreenCapture& capture, peer_rpc::RemoteWindowListResponse& list) {
  for (auto& w : list.windows) {
    w.thumbnail_jpeg_base64 = thumbnailBase64(capture, w.window_id, static_cast<int>(w.width), static_cast<int>(w.height));
  }
}

}  // namespace zv::app::host_tools
