#pragma once
// Small pictures of the listed windows for the viewer's window chooser: 148 wide, as high as the window's shape
// asks within 96..240, JPEG at quality 52. A window that cannot be captured keeps an empty picture.
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::host_tools {

inline constexpr int kThumbnailWidth = 148;
inline constexpr int kThumbnailJpegQuality = 52;

int thumbnailHeight(int windowWidth, int windowHeight);
// Base64 of the window's picture; empty when none could be taken or encoded.
QString thumbnailBase64(platform::ScreenCapture& capture, std::uint32_t windowId, int windowWidth, int windowHeight);
// Fills in every listed window's picture, one after another (blocks).
void addThumbnails(platform::ScreenCapture& capture, peer_rpc::RemoteWindowListResponse& list);

}  // namespace zv::app::host_tools
