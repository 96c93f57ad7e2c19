// Diagnostics and the desktop snapshot on doubles of the capture and the permission probes: the record's fields,
// the picture's size for each display shape, the answers without permission or picture, and the shield's
// windows left out of the still.
#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include "app/host_tools/desktop_snapshot_tool.hpp"
#include "app/host_tools/diagnostics_tool.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace zv::app::host_tools {
namespace {

using platform::CaptureDisplay;

class DesktopToolsTest : public ::testing::Test {
 protected:
  DesktopToolsTest() {
    capture->setContent({{CaptureDisplay{7, {0, 0, 1280, 720}, "left", false},
                          CaptureDisplay{9, {1280, 0, 2560, 1600}, "right", true}},
                         {}});
    settings.capture = capture;
    settings.permissions = probe;
    settings.osVersion = "Debian 12";
    settings.chipName = "x86_64";
  }
  template <class Record>
  Record call(HostToolHandler& tool, const char* method, std::optional<QString> caller = std::nullopt) {
    const auto reply = support::testing::await(tool.handle({"dev", method, "not json", caller}));
    EXPECT_TRUE(reply.ok);
    auto record = support::json::decode<Record>(reply.json);
    EXPECT_TRUE(record) << reply.json.toStdString();
    return record.value_or(Record{});
  }

  std::shared_ptr<platform::FakeScreenCapture> capture = std::make_shared<platform::FakeScreenCapture>();
  std::shared_ptr<platform::FakePermissionProbe> probe = std::make_shared<platform::FakePermissionProbe>();
  DesktopToolSettings settings;
};

TEST_F(DesktopToolsTest, DiagnosticsDescribeTheHost) {
  probe->input = false;
  DiagnosticsTool tool(settings);
  auto info = call<peer_rpc::RemoteDiagInfoResponse>(tool, "diag.info", QStringLiteral("Phone"));
  EXPECT_FALSE(info.hostname.isEmpty());
  EXPECT_EQ(info.os_version, "Debian 12");
  EXPECT_EQ(info.arch, "x86_64");
  EXPECT_GT(info.uptime_sec, 0);
  EXPECT_TRUE(info.screen_perm);
  EXPECT_FALSE(info.accessibility_perm);
  EXPECT_EQ(info.active_caller, QStringLiteral("Phone"));
  EXPECT_EQ(info.screen_size, QString::fromUtf8("2560×1600"));

  settings.chipName.clear();
  capture->failContent(true);
  DiagnosticsTool bare(settings);
  info = call<peer_rpc::RemoteDiagInfoResponse>(bare, "diag.info");
  EXPECT_EQ(info.arch, "Apple Silicon");
  EXPECT_EQ(info.active_caller, std::nullopt);
  EXPECT_EQ(info.screen_size, QString::fromUtf8("1920×1080"));
}

TEST(SnapshotHeight, FollowsTheDisplaysShapeWithAFloor) {
  const struct {
    int w, h, want;
  } cases[] = {{1920, 1080, 360}, {2560, 1600, 400}, {1080, 1920, 1138}, {5120, 1440, 360}, {0, 100, 64000}};
  for (const auto& c : cases) EXPECT_EQ(snapshotHeight(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST_F(DesktopToolsTest, TheSnapshotIsAJpegOfTheMainDisplayWithoutTheShield) {
  settings.shieldWindows = [] { return std::vector<std::uint32_t>{41, 42}; };
  DesktopSnapshotTool tool(settings);
  const auto before = QDateTime::currentMSecsSinceEpoch();
  const auto shot = call<peer_rpc::DesktopSnapshotResponse>(tool, "desktop.snapshot");
  EXPECT_TRUE(shot.has_screen_perm);
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 400);
  EXPECT_GE(shot.captured_at_ms, before);
  const QImage image = QImage::fromData(QByteArray::fromBase64(shot.jpeg_base64.toLatin1()), "JPEG");
  EXPECT_EQ(image.size(), QSize(640, 400));
  ASSERT_EQ(capture->stills().size(), 1u);
  EXPECT_EQ(capture->stills()[0], std::make_pair(640, 400));
  EXPECT_EQ(capture->stillFilters()[0], platform::CaptureFilter(platform::DisplayFilter{9, {41, 42}}));
}

TEST_F(DesktopToolsTest, WithoutPermissionOrPictureTheSnapshotIsEmpty) {
  probe->screen = false;
  DesktopSnapshotTool denied(settings);
  auto shot = call<peer_rpc::DesktopSnapshotResponse>(denied, "desktop.snapshot");
  EXPECT_FALSE(shot.has_screen_perm);
  EXPECT_TRUE(shot.jpeg_base64.isEmpty());
  EXPECT_EQ(shot.width, 0);
  EXPECT_EQ(shot.height, 0);
  EXPECT_GT(shot.captured_at_ms, 0);

  probe->screen = true;
  capture->failStills(true);
  DesktopSnapshotTool failing(settings);
  shot = call<peer_rpc::DesktopSnapshotResponse>(failing, "desktop.snapshot");
  EXPECT_TRUE(shot.has_screen_perm);
  EXPECT_TRUE(shot.jpeg_base64.isEmpty());
  EXPECT_EQ(shot.width, 0);
}

}  // namespace
}  // namespace zv::app::host_tools
