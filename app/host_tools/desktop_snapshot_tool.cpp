#include "app/host_tools/desktop_snapshot_tool.hpp"

#include <cmath>

#include <QDateTime>

#include "app/host_tools/snapshot_jpeg.hpp"
#include "app/peer_rpc/method_table.hpp"

namespace zv::app::host_tools {
namespace {

struct Picture {
  QByteArray jpeg;
  int height = 0;
};

Picture takePicture(platform::ScreenCapture& capture, const std::vector<std::uint32_t>& shield) {
  auto content = capture.shareableContent(true);
  if (!content) return {};
  const auto* display = mainDisplay(content->displays);
  if (!display) return {};
  const int height = snapshotHeight(display->frame.width, display->frame.height);
  // The capture makes even sizes; an odd height is cut from one row more.
  auto still = capture.captureStill(platform::DisplayFilter{display->displayId, shield}, kSnapshotWidth,
                                    height + height % 2);
  if (!still || !*still) return {};
  return {jpegOf(**still, height, kSnapshotJpegQuality), height};
}

}  // namespace

int snapshotHeight(int displayWidth, int displayHeight) {
  const double width = std::max(displayWidth, 1);
  return std::max(kSnapshotMinHeight, static_cast<int>(std::lround(kSnapshotWidth * displayHeight / width)));
}

QCoro::Task<HostToolReply> DesktopSnapshotTool::handle(HostToolRequest request) {
  if (!peer_rpc::methods::desktopSnapshot.is(request.method)) co_return unknownMethodReply(request.method);
  peer_rpc::DesktopSnapshotResponse reply;
  reply.captured_at_ms = QDateTime::currentMSecsSinceEpoch();
  reply.has_screen_perm = settings_.permissions && settings_.permissions->screenCaptureGranted();
  if (!reply.has_screen_perm || !settings_.capture) co_return jsonReply(support::json::toJson(reply));
  const std::vector<std::uint32_t> shield = settings_.shieldWindows ? settings_.shieldWindows() : std::vector<std::uint32_t>{};
  auto taken = work_.run(std::function<Picture(std::stop_token)>(
      [capture = settings_.capture, shield](std::stop_token) { return takePicture(*capture, shield); }));
  const Picture picture = (co_await std::move(taken)).value_or(Picture{});
  if (!picture.jpeg.isEmpty()) {
    reply.jpeg_base64 = QString::fromLatin1(picture.jpeg.toBase64());
    reply.width = kSnapshotWidth;
    reply.height = picture.height;
  }
  co_return jsonReply(support::json::toJson(reply));
}

}  // namespace zv::app::host_tools
