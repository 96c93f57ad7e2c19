// The desktop snapshot on a real X server: a JPEG of the main display's shape, 640 wide, that shows the desktop
// beneath the windows the shield names (here a black window over the colour bars).
#include <QImage>

#include <gtest/gtest.h>

#include "app/host_tools/desktop_snapshot_tool.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace zv::app::host_tools {
namespace {

using platform::testing::PatternWindow;

QImage snapshot(DesktopToolSettings settings) {
  DesktopSnapshotTool tool(std::move(settings));
  const auto reply = support::testing::await(tool.handle({"dev", "desktop.snapshot", "{}", std::nullopt}));
  const auto record = support::json::decode<peer_rpc::DesktopSnapshotResponse>(reply.json);
  EXPECT_TRUE(record);
  if (!record) return {};
  const QImage image = QImage::fromData(QByteArray::fromBase64(record->jpeg_base64.toLatin1()), "JPEG");
  EXPECT_EQ(image.width(), record->width);
  EXPECT_EQ(image.height(), record->height);
  return image;
}

TEST(DesktopSnapshotOnX, ShowsTheDesktopBeneathTheShieldsWindows) {
  platform::testing::XvfbServer server(1280, 1024);
  ASSERT_TRUE(server.ready()) << "Xvfb did not start";
  PatternWindow bars(server.display(), 0, 0, 1280, 1024, false);  // white at the left
  PatternWindow cover(server.display(), 0, 0, 1280, 1024, false);
  cover.paint(160);  // shifted by one bar: black at the left
  ASSERT_TRUE(platform::testing::waitFor([&] { return cover.ok() && bars.ok(); }));

  DesktopToolSettings settings;
  settings.capture = std::make_shared<platform::XcbScreenCapture>(server.display());
  settings.permissions = std::make_shared<platform::FakePermissionProbe>();
  const QImage plain = snapshot(settings);
  ASSERT_EQ(plain.size(), QSize(640, 512));
  EXPECT_LT(qGray(plain.pixel(20, 256)), 60);

  settings.shieldWindows = [id = cover.id()] { return std::vector<std::uint32_t>{id}; };
  const QImage beneath = snapshot(settings);
  ASSERT_EQ(beneath.size(), QSize(640, 512));
  EXPECT_GT(qGray(beneath.pixel(20, 256)), 200);
}

}  // namespace
}  // namespace zv::app::host_tools
