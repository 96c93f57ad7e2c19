// The viewer's renderer on Mesa's OpenGL under Xvfb, per 1920x1080 picture:
// - upload + draw: a new decoded picture's three planes uploaded and converted into the widget's framebuffer,
//   read back so that the GPU's work is inside the figure, beside libswscale converting the same picture to RGB
//   on the CPU (the software fallback's work, and what the renderer spares the CPU);
// - the software view zoomed 4x, beside converting the whole picture at the zoomed size;
// - pictures at 60 a second from a thread into the shown renderer: how many were replaced before it drew them,
//   the posts that woke the main thread, and each picture's wait from its arrival to its paint.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/client_view/ui/software_picture_view.hpp"
#include "app/client_view/ui/video_renderer.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "bench/event_wait.hpp"
#include "bench/stats.hpp"

namespace {

using namespace zv::app;
using Clock = std::chrono::steady_clock;

class GreyFrame : public platform::DecodedFrame {
 public:
  GreyFrame(int w, int h, std::uint8_t level) : w_(w), h_(h) {
    planes_[0].assign(static_cast<std::size_t>(w * h), level);
    planes_[1].assign(static_cast<std::size_t>((w / 2) * (h / 2)), 128);
    planes_[2].assign(static_cast<std::size_t>((w / 2) * (h / 2)), 128);
  }
  int width() const override { return w_; }
  int height() const override { return h_; }
  const std::uint8_t* plane(int i) const override { return planes_[i].data(); }
  int stride(int i) const override { return i == 0 ? w_ : w_ / 2; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> planes_[3];
};

std::vector<platform::PictureRef> pictures() {
  std::vector<platform::PictureRef> out;
  for (int i = 0; i < 8; ++i) {
    out.push_back(std::make_shared<platform::DecodedPicture>(
        std::make_shared<GreyFrame>(1920, 1080, static_cast<std::uint8_t>(40 + 20 * i)), 0));
  }
  return out;
}

void BM_RendererUploadAndDraw1080p(benchmark::State& state) {
  client_view::FrameSlot slot;
  client_view::ui::VideoRenderer renderer(slot);
  renderer.resize(1920, 1080);
  renderer.show();
  const auto frames = pictures();
  std::size_t i = 0;
  for (auto _ : state) {
    slot.submitFrame(frames[i++ % frames.size()]);
    benchmark::DoNotOptimize(renderer.grabFramebuffer());
  }
  state.SetLabel("upload + draw + read back");
}
BENCHMARK(BM_RendererUploadAndDraw1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadBackOnly1080p(benchmark::State& state) {
  client_view::FrameSlot slot;
  client_view::ui::VideoRenderer renderer(slot);
  renderer.resize(1920, 1080);
  renderer.show();
  for (auto _ : state) benchmark::DoNotOptimize(renderer.grabFramebuffer());
  state.SetLabel("reference: an empty draw and the read back alone");
}
BENCHMARK(BM_ReadBackOnly1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SwscaleToRgb1080p(benchmark::State& state) {
  const auto frames = pictures();
  SwsContext* sws = nullptr;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        client_view::ui::convertWithSwscale(frames[i++ % frames.size()]->frame(), QSize(1920, 1080), &sws));
  }
  sws_freeContext(sws);
  state.SetLabel("reference: libswscale to RGB on the CPU");
}
BENCHMARK(BM_SwscaleToRgb1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The software view at 4x zoom, a new picture each paint: it converts only the quarter of the picture it shows,
// at the view's size, beside converting the whole picture at the zoomed size (7680x4320), as it did before.
void BM_SoftwareViewZoomed4x(benchmark::State& state) {
  client_view::FrameSlot slot;
  client_view::ui::SoftwarePictureView view(slot);
  view.resize(1920, 1080);
  view.setViewport({4, 0.5f, 0.5f});
  const auto frames = pictures();
  std::size_t i = 0;
  for (auto _ : state) {
    slot.submitFrame(frames[i++ % frames.size()]);
    benchmark::DoNotOptimize(view.grab());
  }
  state.SetLabel("paint: the part shown, converted at 1920x1080");
}
BENCHMARK(BM_SoftwareViewZoomed4x)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SwscaleWholeZoomed4x(benchmark::State& state) {
  const auto frames = pictures();
  SwsContext* sws = nullptr;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        client_view::ui::convertWithSwscale(frames[i++ % frames.size()]->frame(), QSize(7680, 4320), &sws));
  }
  sws_freeContext(sws);
  state.SetLabel("reference: the whole picture converted at 7680x4320");
}
BENCHMARK(BM_SwscaleWholeZoomed4x)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The paints of a widget, each with the generation of the slot's newest picture when it began.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget& widget, client_view::FrameSlot& slot) : slot_(slot) { widget.installEventFilter(this); }
  std::vector<std::pair<Clock::time_point, std::uint64_t>> paints;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints.emplace_back(Clock::now(), slot_.latest().generation);
    return false;
  }

 private:
  client_view::FrameSlot& slot_;
};

// Pictures at 60 a second from a thread of their own (where the decoder hands them over) for 3 s into the shown
// renderer: how many were replaced before it drew them, how many posts woke the main thread, and how long a
// picture waited from its arrival to the start of the paint that drew it, beside one refresh (16.7 ms), the
// longest a pacer that waits for its next tick would add.
void BM_PicturesAt60fpsFromAThread(benchmark::State& state) {
  for (auto _ : state) {
    client_view::FrameSlot slot;
    client_view::ui::VideoRenderer renderer(slot);
    renderer.resize(1920, 1080);
    renderer.show();
    zv::bench::runEventsFor(std::chrono::milliseconds(300));
    PaintWatch watch(renderer, slot);
    const auto frames = pictures();
    std::vector<Clock::time_point> arrived(200);
    QEventLoop loop;
    std::thread feeder([&] {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < arrived.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * static_cast<std::int64_t>(i)));
        arrived[i] = Clock::now();
        slot.submitFrame(frames[i % frames.size()]);
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    feeder.join();
    zv::bench::runEventsFor(std::chrono::milliseconds(100));
    // Generation g is the picture fed g-th (1-based); each is timed by the first paint that showed it.
    std::vector<double> waitMs;
    std::uint64_t last = 0;
    for (const auto& [at, generation] : watch.paints) {
      if (generation <= last || generation == 0 || generation > arrived.size()) continue;
      last = generation;
      waitMs.push_back(std::chrono::duration<double, std::milli>(at - arrived[generation - 1]).count());
    }
    std::sort(waitMs.begin(), waitMs.end());
    const auto stats = renderer.stats();
    state.counters["submitted"] = static_cast<double>(arrived.size());
    state.counters["drawn"] = static_cast<double>(stats.drawn);
    state.counters["replaced"] = static_cast<double>(stats.replaced);
    state.counters["wakes"] = static_cast<double>(stats.wakes);
    state.counters["wait_p50_ms"] = zv::bench::percentile(waitMs, 0.5);
    state.counters["wait_p95_ms"] = zv::bench::percentile(waitMs, 0.95);
    state.counters["ref_refresh_ms"] = 1000.0 / 60;
  }
}
BENCHMARK(BM_PicturesAt60fpsFromAThread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::testing::XvfbServer server(1920, 1200);
  if (!server.ready()) return 1;
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
