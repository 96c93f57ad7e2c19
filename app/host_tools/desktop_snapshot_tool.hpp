#pragma once
// "desktop.snapshot": one small JPEG (640 wide) of the host's main display, the privacy shield left out. It never
// fails: every way it can go wrong is an answer without a picture.
#include "app/host_tools/blocking_work.hpp"
#include "app/host_tools/diagnostics_tool.hpp"

namespace zv::app::host_tools {

inline constexpr int kSnapshotWidth = 640;
inline constexpr int kSnapshotMinHeight = 360;
inline constexpr int kSnapshotJpegQuality = 62;

// The picture's height for a display of that size.
int snapshotHeight(int displayWidth, int displayHeight);

class DesktopSnapshotTool : public HostToolHandler {
 public:
  explicit DesktopSnapshotTool(DesktopToolSettings settings) : settings_(std::move(settings)) {}
  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;

 private:
  DesktopToolSettings settings_;
  BlockingWork work_;
};

}  // namespace zv::app::host_tools
