// The viewer's renderer on Mesa's OpenGL under Xvfb, per 1920x1080 picture:
// - upload + draw: a new decoded picture's three planes uploaded and converted into the widget's framebuffer,
//   read back so that the GPU's work is inside the figure, beside libswscale converting the same picture to RGB
//   on the CPU (the software fallback's work, and what the renderer spares the CPU);
// - pictures at 60 a second for 3 s into the shown renderer: how many were replaced before it drew them.
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "app/client_view/decoded_picture.hpp"
#include "app/client_view/ui/software_picture_view.hpp"
#include "app/client_view/ui/video_renderer.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "bench/event_wait.hpp"

namespace {

using namespace zv::app;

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

std::vector<bridge::PictureRef> pictures() {
  std::vector<bridge::PictureRef> out;
  for (int i = 0; i < 8; ++i) {
    out.push_back(std::make_shared<bridge::DecodedPicture>(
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

void BM_PicturesReplacedAt60fps(benchmark::State& state) {
  for (auto _ : state) {
    client_view::FrameSlot slot;
    client_view::ui::VideoRenderer renderer(slot);
    renderer.resize(1920, 1080);
    renderer.show();
    const auto frames = pictures();
    std::size_t i = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] { slot.submitFrame(frames[i++ % frames.size()]); });
    feed.start(16);
    zv::bench::runEventsFor(std::chrono::seconds(3));
    feed.stop();
    state.counters["submitted"] = static_cast<double>(i);
    state.counters["drawn"] = static_cast<double>(renderer.stats().drawn);
    state.counters["replaced"] = static_cast<double>(renderer.stats().replaced);
  }
}
BENCHMARK(BM_PicturesReplacedAt60fps)->Iterations(1)->Unit(benchmark::kMillisecond);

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
