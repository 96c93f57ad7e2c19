// The program's main window on a real X server (Xvfb with openbox):
// - start to first painted frame: the whole application made (core service, account layer, models, window; the
//   system layers as doubles, no host served) and shown, until its first paint has been flushed, beside a bare
//   QWidget window shown the same way; ten repetitions each, the median is the figure;
// - idle CPU over 10 s of the shown main window (the sign-in screen a fresh start shows), of the live dot
//   animating in a window of its own (the workbench carries it), and of a bare QWidget window, in % of one core
//   for the whole process.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/url_scheme/fake_url_relay.hpp"
#include "app/main/app_container.hpp"
#include "app/main/system_doubles.hpp"
#include "app/ui_kit/pulse_dot.hpp"
#include "app/workbench/ui/workbench_window.hpp"
#include "bench/usage.hpp"

namespace {

using namespace zv::app;
using namespace std::chrono_literals;

// Runs the event loop until window's first paint has been flushed (the zero timer fires once the paint's own
// event has been handled in full); false when none came in time.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~FirstPaint() override { qApp->removeEventFilter(this); }
  bool wait() {
    if (!flushed_) {
      QTimer::singleShot(30s, &loop_, &QEventLoop::quit);
      loop_.exec();
    }
    return flushed_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_) {
      painted_ = true;
      QTimer::singleShot(0, this, [this] {
        flushed_ = true;
        loop_.quit();
      });
    }
    return false;
  }

 private:
  QWidget& window_;
  QEventLoop loop_;
  bool painted_ = false;
  bool flushed_ = false;
};

// Runs the event loop for a while, asleep between events.
void runFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Application {
  Application() {
    QSettings(scratch.filePath("zvremote.ini"), QSettings::IniFormat)
        .setValue("zv.serverURL", "http://127.0.0.1:9");  // never reached: nobody signs in
    shell::AppContainerOptions options;
    options.settingsPath = scratch.filePath("zvremote.ini");
    options.system = shell::systemDoubles();
    options.serveHost = false;
    container.emplace(std::move(options), [] {});
  }
  QTemporaryDir scratch;
  platform::FakeUrlRelay relay;
  std::optional<shell::AppContainer> container;
};

double seconds(QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

void BM_MainWindowFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    Application app;
    FirstPaint paint(app.container->window());
    app.container->start({}, app.relay);
    if (!paint.wait()) return state.SkipWithError("the main window never painted");
    state.SetIterationTime(seconds(timer));
  }
}

void BM_BareWidgetFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    window.resize(workbench::ui::WorkbenchWindow::kMinimumWidth, workbench::ui::WorkbenchWindow::kMinimumHeight);
    FirstPaint paint(window);
    window.show();
    if (!paint.wait()) return state.SkipWithError("the bare window never painted");
    state.SetIterationTime(seconds(timer));
  }
}

// The process's share of one core while the event loop runs for 10 s with what show() put on screen.
void idleCpu(benchmark::State& state, const std::function<void()>& show) {
  for (auto _ : state) {
    show();
    runFor(1s);
    const double cpuBefore = zv::bench::cpu_seconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    runFor(10s);
    const double cpu = zv::bench::cpu_seconds(RUSAGE_SELF) - cpuBefore;
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / seconds(wall);
    state.counters["aim_percent"] = 1.0;
    state.SetIterationTime(seconds(wall));
  }
}

void BM_MainWindowIdleCpu(benchmark::State& state) {
  Application app;
  idleCpu(state, [&] { app.container->start({}, app.relay); });
}

void BM_LiveDotIdleCpu(benchmark::State& state) {
  QWidget window;
  window.resize(200, 100);
  auto* dot = new ui_kit::QXLivePulseDot(true, 7, &window);
  dot->move(90, 40);
  idleCpu(state, [&] { window.show(); });
}

void BM_BareWidgetIdleCpu(benchmark::State& state) {
  QWidget window;
  window.resize(workbench::ui::WorkbenchWindow::kMinimumWidth, workbench::ui::WorkbenchWindow::kMinimumHeight);
  idleCpu(state, [&] { window.show(); });
}

}  // namespace

BENCHMARK(BM_MainWindowFirstPaint)->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWidgetFirstPaint)->UseManualTime()->Iterations(1)->Repetitions(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainWindowIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveDotIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BareWidgetIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The X server and its window manager come first: the application object connects to them when it is made.
int main(int argc, char** argv) {
  zv::app::platform::testing::XvfbServer server(1600, 1000);
  zv::app::platform::testing::OpenboxManager windowManager(server.display());
  if (!server.ready() || !windowManager.ready()) return 1;
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
