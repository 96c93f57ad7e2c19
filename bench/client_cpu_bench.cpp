// The viewer's CPU at 1920x1080 and 60 frames a second, as a share of one core (process user + system time per
// second of video), beside the decoder alone and ffplay, in one run under Xvfb:
// - decoder alone: the access units fed to the client's decoder at 60 a second on a thread of their own, the
//   pictures dropped;
// - as the app: the same, the pictures handed to the frame slot, and the picture view the canvas makes (OpenGL
//   where the display has it, here Mesa's software OpenGL) shown at 1920x1080 drawing them on the main thread;
// - ffplay: the same stream from a file, shown on the same display at the same size.
// The stream is made first by the host's encoder from moving colour bars captured from the same X server.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QMetaObject>

#include "app/client_view/frame_slot.hpp"
#include "app/client_view/ui/picture_view.hpp"
#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "bench/event_wait.hpp"
#include "bench/usage.hpp"

namespace {

using namespace zv::app;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kStreamFrames = 120;  // a keyframe and 119 frames, played round after round
constexpr int kSeconds = 6;

// The host's encoder over bars that move every frame, at the rate of the "高清" preset.
std::vector<QByteArray> encodeStream(const std::string& display) {
  std::vector<QByteArray> units;
  platform::testing::PatternWindow pattern(display, 0, 0, kWidth, kHeight, false);
  platform::XcbScreenCapture capture(display);
  auto content = capture.shareableContent(false);
  if (!pattern.ok() || !content || content->displays.empty()) return units;
  const platform::CaptureFilter filter = platform::DisplayFilter{content->displays[0].displayId, {}};
  host::HostHEVCEncoder encoder(platform::LibavHevcEncoderBackend::createDefault());
  encoder.setTargetKbps(14000);
  encoder.setOnEncodedFrame(
      [&](const QByteArray& au, std::uint16_t, std::uint16_t, std::uint64_t, bool) { units.push_back(au); });
  for (int i = 0; i < kStreamFrames; ++i) {
    pattern.paint(i * 8);
    auto still = capture.captureStill(filter, kWidth, kHeight);
    if (!still) return {};
    encoder.encode(*still, 16667u * static_cast<std::uint64_t>(i + 1), kFps);
  }
  return units;
}

// Feeds the stream at 60 frames a second for kSeconds on a thread while the main thread runs the event loop;
// returns the process's CPU seconds per second of video.
double play(const std::vector<QByteArray>& units, platform::HevcDecoder& decoder) {
  QEventLoop loop;
  const double cpuBefore = zv::bench::cpu_seconds(RUSAGE_SELF);
  std::thread feeder([&] {
    const auto start = Clock::now();
    std::uint64_t pts = 0;
    for (int i = 0; i < kSeconds * kFps; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFps));
      const QByteArray& au = units[static_cast<std::size_t>(i) % units.size()];
      decoder.decodeAnnexBFrame(reinterpret_cast<const std::uint8_t*>(au.data()),
                                static_cast<std::size_t>(au.size()), pts += 16667);
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Sleeps between events: processEvents with a time limit would spin and count a core of its own.
  loop.exec();
  feeder.join();
  QCoreApplication::processEvents();
  return (zv::bench::cpu_seconds(RUSAGE_SELF) - cpuBefore) / kSeconds;
}

// ffplay showing the same stream (its access units in a file for kSeconds, read at 60 a second) on the
// same display at the same size: the CPU of its whole process per second of video, and how long it ran.
struct FfplayRun {
  double cpu = 0;
  double seconds = 0;
};
std::optional<FfplayRun> ffplayCpu(const std::vector<QByteArray>& units) {
  const std::string stream = "/tmp/zv_client_cpu_bench_" + std::to_string(getpid()) + ".hevc";
  const std::string log = stream + ".log";
  {
    // Round after round, as the feeder plays it.
    std::ofstream out(stream, std::ios::binary);
    for (int i = 0; i < kSeconds * kFps; ++i) {
      const QByteArray& au = units[static_cast<std::size_t>(i) % units.size()];
      out.write(au.constData(), au.size());
    }
  }
  bool exited = false;
  {
    platform::testing::ChildProcess ffplay(
        {"/usr/bin/time", "-f", "cpu %U %S wall %e", "/usr/bin/ffplay", "-hide_banner", "-loglevel", "error",
         "-nostats", "-autoexit", "-an", "-noborder", "-left", "0", "-top", "0", "-x", std::to_string(kWidth), "-y",
         std::to_string(kHeight), "-f", "hevc",
         "-framerate", std::to_string(kFps), stream},
        {}, -1, {}, log);
    exited = ffplay.waitForExit(60000) == 0;
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(stream.c_str());
  std::remove(log.c_str());
  const std::string all = text.str();
  std::smatch m;
  const std::regex times(R"(cpu ([\d.]+) ([\d.]+) wall ([\d.]+))");
  if (!exited || !std::regex_search(all, m, times)) return std::nullopt;
  const double wall = std::stod(m[3]);
  return FfplayRun{(std::stod(m[1]) + std::stod(m[2])) / kSeconds, wall};
}

}  // namespace

int main(int argc, char** argv) {
  platform::testing::XvfbServer server(kWidth, 1200);
  if (!server.ready()) return 1;
  const auto units = encodeStream(server.display());
  if (units.size() != static_cast<std::size_t>(kStreamFrames)) {
    std::fprintf(stderr, "the encoder gave %zu access units\n", units.size());
    return 1;
  }
  std::size_t bytes = 0;
  for (const auto& au : units) bytes += static_cast<std::size_t>(au.size());
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);

  std::atomic<int> decodedAlone{0};
  double alone = 0;
  {
    client_view::ZeroCopyHEVCDecoder decoder(std::make_shared<platform::LibavHevcDecoderBackend>());
    decoder.setOnFrameDecoded([&](platform::PictureRef) { ++decodedAlone; });
    alone = play(units, decoder);
  }

  std::atomic<int> decodedApp{0};
  double withView = 0;
  client_view::ui::DrawStats draws;
  bool gl = false;
  {
    client_view::FrameSlot slot;
    QWidget window;
    window.resize(kWidth, kHeight);
    auto view = client_view::ui::makePictureView(slot, &window);
    gl = client_view::ui::openGLAvailable();
    view->widget()->setGeometry(0, 0, kWidth, kHeight);
    window.show();
    zv::bench::runEventsFor(std::chrono::milliseconds(500));
    client_view::ZeroCopyHEVCDecoder decoder(std::make_shared<platform::LibavHevcDecoderBackend>());
    decoder.setOnFrameDecoded([&](platform::PictureRef picture) {
      ++decodedApp;
      slot.submitFrame(std::move(picture));
    });
    withView = play(units, decoder);
    draws = view->stats();
  }

  const auto ffplay = ffplayCpu(units);

  std::printf("stream: %dx%d at %d fps, %.0f kbit/s, %d s played\n", kWidth, kHeight, kFps,
              bytes * 8.0 / 1000.0 / (static_cast<double>(kStreamFrames) / kFps), kSeconds);
  std::printf("%-34s %8s %8s %8s %9s\n", "", "cpu %", "decoded", "drawn", "replaced");
  std::printf("%-34s %8.1f %8d %8s %9s\n", "reference: decoder alone", alone * 100, decodedAlone.load(), "-", "-");
  std::printf("%-34s %8.1f %8d %8llu %9llu\n", gl ? "as the app (OpenGL view)" : "as the app (software view)",
              withView * 100, decodedApp.load(), static_cast<unsigned long long>(draws.drawn),
              static_cast<unsigned long long>(draws.replaced));
  if (ffplay) {
    std::printf("%-34s %8.1f %8s %8s %9s  (ran %.1f s)\n", "reference: ffplay, the same stream", ffplay->cpu * 100, "-",
                "-", "-", ffplay->seconds);
  } else {
    std::printf("reference: ffplay did not run\n");
  }
  return 0;
}
