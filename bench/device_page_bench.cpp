// The workbench's device page drawn offscreen (the offscreen platform, one core service on the core engine, no
// network):
// - full build: the page made for N devices, shown at 1200 x 800, laid out and painted whole, then destroyed;
//   N = 10, 100, 500;
// - one device changes: on a page already built for N devices, one host goes offline and back (alternately); the
//   list change, the card's update, the layout and the paint of what it left dirty, beside the full build of the
//   same N and a repaint of the whole shown page.
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "app/bridge/test_support.hpp"
#include "app/workbench/device_page_model.hpp"
#include "app/workbench/ui/device_list_view.hpp"
#include "app/workbench/ui/device_page.hpp"
#include "app/workbench/ui/device_section_view.hpp"

namespace {

using namespace zv::app;

std::vector<bridge::RemoteDeviceModel> devices(int n) {
  static const QStringList platforms{"linux", "windows", "macos", "ios", "android"};
  std::vector<bridge::RemoteDeviceModel> out;
  for (int i = 0; i < n; ++i) {
    bridge::RemoteDeviceModel d;
    d.device_id = QStringLiteral("device-%1").arg(i);
    d.device_name = QStringLiteral("设备 %1").arg(i);
    d.platform = platforms[i % platforms.size()];
    d.role = i % 7 == 0 ? QStringLiteral("client") : QStringLiteral("host");
    d.online = i % 4 != 0;
    d.os_version = QStringLiteral("Debian 12");
    d.hardware_model = QStringLiteral("ThinkStation P%1").arg(i);
    out.push_back(d);
  }
  return out;
}

// One service and the page's model over it, with the account's devices set.
struct Fixture {
  explicit Fixture(int n) : service(parts.environment()) {
    service.setJwtToken(QStringLiteral("token"));
    service.isSignalingConnected.set(true);
    service.directory.devices.set(devices(n));
    workbench::DevicePageEnvironment env;
    env.describeDevice = [] { return bridge::SavedPresenceSpec{QStringLiteral("atelier"), 4, 2, "Debian 12", 1512, 982}; };
    model = std::make_unique<workbench::DevicePageModel>(service, preset, std::move(env));
  }
  bridge::testing::ServiceParts parts;
  bridge::ZVCoreService service;
  zv::app::support::Property<std::uint8_t> preset{1};
  std::unique_ptr<workbench::DevicePageModel> model;
};

// Runs what a change posted (the layouts first).
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents();
}

// Paints widget (and what lies in it) into an image, as the window's backing store would be painted.
void paint(QWidget& widget) {
  static QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
}

// The page at a laptop window's size, shown offscreen and laid out.
void showOffscreen(workbench::ui::DevicePage& page) {
  page.resize(1200, 800);
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.show();
  settle();
}

void BM_FullBuild(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    workbench::ui::DevicePage page(*f.model);
    showOffscreen(page);
    paint(page);
  }
}

void BM_OneDeviceChanges(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  workbench::ui::DevicePage page(*f.model);
  showOffscreen(page);
  paint(page);
  auto list = f.service.directory.devices.get();
  // A host near the top, so that its card is on screen.
  const std::size_t changed = 1;
  for (auto _ : state) {
    list[changed].online = !list[changed].online;
    f.service.directory.devices.set(list);
    settle();
    // What the change leaves dirty: its own card.
    paint(*page.list()->computers()->card(list[changed].device_id));
  }
}

// The shown page painted whole again, for scale.
void BM_WholePageRepaint(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  workbench::ui::DevicePage page(*f.model);
  showOffscreen(page);
  for (auto _ : state) paint(page);
}

BENCHMARK(BM_FullBuild)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDeviceChanges)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePageRepaint)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
