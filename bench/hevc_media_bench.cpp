// The host's and the client's picture path on a real X server (Xvfb) with the real encoder and decoder:
// - capture + convert + encode, per frame, of a desktop that changes every frame (a still read and converted
//   to I420, then one access unit from the host's encoder), at 1920x1080 and 2560x1440;
// - sustained frames a second of a 60 fps capture stream feeding the encoder while the desktop keeps changing;
// - the client decoder's time per access unit.
// Each figure is printed beside its reference in the same run: the 60 fps frame budget (16.7 ms a frame,
// 60 frames a second). The time column of the per-frame benchmarks is ours, in ms a frame.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace {

using namespace zv::app;
using Clock = std::chrono::steady_clock;

constexpr double kReferenceFps = 60.0;
constexpr double kReferenceFrameMs = 1000.0 / kReferenceFps;

// One desktop of the given size with a pattern that the benchmark moves.
struct Desktop {
  Desktop(int w, int h) : server(w, h), pattern(server.display(), 0, 0, w, h, false), capture(server.display()) {}
  bool ready() { return server.ready() && pattern.ok(); }
  platform::testing::XvfbServer server;
  platform::testing::PatternWindow pattern;
  platform::XcbScreenCapture capture;
};

std::uint32_t firstDisplay(platform::XcbScreenCapture& capture) {
  auto content = capture.shareableContent(false);
  return content && !content->displays.empty() ? content->displays[0].displayId : 0;
}

void setReference(benchmark::State& state, const char* name, double value) {
  state.counters[name] = benchmark::Counter(value);
}

void BM_CaptureConvertEncode(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  Desktop desktop(w, h);
  if (!desktop.ready()) return state.SkipWithError("Xvfb did not start");
  const platform::CaptureFilter filter = platform::DisplayFilter{firstDisplay(desktop.capture), {}};
  auto backend = platform::LibavHevcEncoderBackend::createDefault();
  state.SetLabel(backend->name());
  host::HostHEVCEncoder encoder(std::move(backend));
  encoder.setTargetKbps(20000);
  std::size_t bytes = 0;
  encoder.setOnEncodedFrame([&](const QByteArray& au, std::uint16_t, std::uint16_t, std::uint64_t, bool) {
    bytes += static_cast<std::size_t>(au.size());
  });
  int shift = 0;
  std::uint64_t pts = 0;
  // The first frame makes the compression session: not part of a frame's time.
  if (auto first = desktop.capture.captureStill(filter, w, h)) encoder.encode(*first, pts += 16667, 60);
  bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desktop.pattern.paint(shift += 8);
    state.ResumeTiming();
    auto still = desktop.capture.captureStill(filter, w, h);
    if (!still) return state.SkipWithError(still.error().c_str());
    encoder.encode(*still, pts += 16667, 60);
  }
  setReference(state, "ref_ms_per_frame", kReferenceFrameMs);
  state.counters["kB_per_frame"] = benchmark::Counter(bytes / 1024.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CaptureConvertEncode)
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The two halves of the above on their own: capture + convert, and encode of pictures captured beforehand.
void BM_CaptureConvert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  Desktop desktop(w, h);
  if (!desktop.ready()) return state.SkipWithError("Xvfb did not start");
  const platform::CaptureFilter filter = platform::DisplayFilter{firstDisplay(desktop.capture), {}};
  int shift = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desktop.pattern.paint(shift += 8);
    state.ResumeTiming();
    auto still = desktop.capture.captureStill(filter, w, h);
    if (!still) return state.SkipWithError(still.error().c_str());
  }
  setReference(state, "ref_ms_per_frame", kReferenceFrameMs);
}
BENCHMARK(BM_CaptureConvert)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Encode(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  Desktop desktop(w, h);
  if (!desktop.ready()) return state.SkipWithError("Xvfb did not start");
  const platform::CaptureFilter filter = platform::DisplayFilter{firstDisplay(desktop.capture), {}};
  std::vector<platform::PictureBuffer> pictures;
  for (int i = 0; i < 8; ++i) {
    desktop.pattern.paint(i * 8);
    auto still = desktop.capture.captureStill(filter, w, h);
    if (!still) return state.SkipWithError(still.error().c_str());
    pictures.push_back(*still);
  }
  auto backend = platform::LibavHevcEncoderBackend::createDefault();
  state.SetLabel(backend->name());
  host::HostHEVCEncoder encoder(std::move(backend));
  encoder.setTargetKbps(20000);
  encoder.setOnEncodedFrame([](const QByteArray&, std::uint16_t, std::uint16_t, std::uint64_t, bool) {});
  std::uint64_t pts = 0;
  encoder.encode(pictures[0], pts += 16667, 60);
  std::size_t next = 0;
  for (auto _ : state) {
    encoder.encode(pictures[next], pts += 16667, 60);
    next = (next + 1) % pictures.size();
  }
  setReference(state, "ref_ms_per_frame", kReferenceFrameMs);
}
BENCHMARK(BM_Encode)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SustainedStreamFps(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  Desktop desktop(w, h);
  if (!desktop.ready()) return state.SkipWithError("Xvfb did not start");
  auto backend = platform::LibavHevcEncoderBackend::createDefault();
  state.SetLabel(backend->name());
  host::HostHEVCEncoder encoder(std::move(backend));
  encoder.setTargetKbps(20000);
  std::atomic<int> encoded{0};
  encoder.setOnEncodedFrame([&](const QByteArray&, std::uint16_t, std::uint16_t, std::uint64_t, bool) { ++encoded; });
  double seconds = 0;
  int frames = 0;
  for (auto _ : state) {
    std::atomic<bool> painting{true};
    // Faster than the stream reads, so that every frame it reads is new.
    std::thread painter([&] {
      for (int shift = 0; painting; shift += 4) {
        desktop.pattern.paint(shift);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
    });
    encoded = 0;
    auto stream = desktop.capture.startStream(
        platform::DisplayFilter{firstDisplay(desktop.capture), {}}, {w, h, 60},
        {[&](const platform::CapturedFrame& f) {
           if (f.status == platform::FrameStatus::Complete) encoder.encode(f.picture, f.ptsUs, 60);
         },
         [](const std::string&) {}});
    if (!stream) {
      painting = false;
      painter.join();
      return state.SkipWithError(stream.error().c_str());
    }
    // The first frames make the encoder's session; count from then on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int before = encoded;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    frames += encoded - before;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    stream->reset();
    painting = false;
    painter.join();
  }
  state.counters["fps"] = benchmark::Counter(frames / seconds);
  setReference(state, "ref_fps", kReferenceFps);
}
BENCHMARK(BM_SustainedStreamFps)
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecodePerFrame(benchmark::State& state) {
  constexpr int w = 1920, h = 1080;
  Desktop desktop(w, h);
  if (!desktop.ready()) return state.SkipWithError("Xvfb did not start");
  const platform::CaptureFilter filter = platform::DisplayFilter{firstDisplay(desktop.capture), {}};
  // A keyframe, then 59 frames of a moving desktop, encoded once before the timing.
  std::vector<QByteArray> units;
  {
    host::HostHEVCEncoder encoder(platform::LibavHevcEncoderBackend::createDefault());
    encoder.setTargetKbps(20000);
    encoder.setOnEncodedFrame(
        [&](const QByteArray& au, std::uint16_t, std::uint16_t, std::uint64_t, bool) { units.push_back(au); });
    for (int i = 0; i < 60; ++i) {
      desktop.pattern.paint(i * 8);
      auto still = desktop.capture.captureStill(filter, w, h);
      if (!still) return state.SkipWithError(still.error().c_str());
      encoder.encode(*still, 16667u * (i + 1), 60);
    }
  }
  client_view::ZeroCopyHEVCDecoder decoder(std::make_shared<platform::LibavHevcDecoderBackend>());
  std::atomic<int> decoded{0};
  decoder.setOnFrameDecoded([&](platform::PictureRef) { ++decoded; });
  std::size_t next = 0;
  std::uint64_t pts = 0;
  for (auto _ : state) {
    const QByteArray& au = units[next];
    // Round after round of the same 60 units: the keyframe at the front of each round resets the references.
    next = (next + 1) % units.size();
    decoder.decodeAnnexBFrame(reinterpret_cast<const std::uint8_t*>(au.data()), static_cast<std::size_t>(au.size()),
                              pts += 16667);
  }
  state.counters["decoded"] = benchmark::Counter(decoded);
  setReference(state, "ref_ms_per_frame", kReferenceFrameMs);
}
BENCHMARK(BM_DecodePerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
