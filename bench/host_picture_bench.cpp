// The host's picture path on a real X server (Xvfb) with the real capture and encoder, each figure beside its
// reference in the same run:
// - a still read and converted (changed screen, unchanged screen), beside a still made the way it was before:
//   a new X connection, shared memory and converter for every still;
// - capture to encoded access unit per frame, p50/p99, full motion, as the host runs it (the capture stream's
//   thread reads and converts, the bounded encode queue hands the picture to the encoding thread);
// - sustained frames a second with full motion, capped at 60 and uncapped, beside ffmpeg -f x11grab with libx265
//   ultrafast/zerolatency on the same display;
// - the CPU a still desktop with a blinking cursor costs, beside full motion, and beside ffmpeg on the same desktop,
//   and how it splits over the threads.
// A driver rather than Google Benchmark: the reference is a whole process.
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host/encode_queue.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/screen_capture/i420_converter.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/support/uptime.hpp"
#include "bench/stats.hpp"
#include "bench/usage.hpp"

namespace {

using namespace zv::app;
using Clock = std::chrono::steady_clock;
using zv::bench::percentile;

constexpr std::uint32_t kKbps = 20000;
constexpr auto kMeasure = std::chrono::seconds(5);

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Samples {
  std::vector<double> ms;
  double p(double q) {
    std::sort(ms.begin(), ms.end());
    return percentile(ms, q);
  }
};

void row(const char* what, const std::string& ours, const std::string& reference) {
  std::printf("  %-58s %-22s %s\n", what, ours.c_str(), reference.c_str());
}
std::string fmt(const char* f, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, f, a, b);
  return text;
}

// Paints the full-screen pattern over and over (full motion), or blinks a small cursor block twice a second.
class Painter {
 public:
  enum class Mode { motion, blink };
  Painter(const std::string& display, int w, int h, Mode mode) : pattern_(display, 0, 0, w, h, false) {
    pattern_.paint(0);
    // A text cursor: 8 x 16 pixels that change colour every 500 ms.
    if (mode == Mode::blink) cursor_ = std::make_unique<platform::testing::PatternWindow>(display, 400, 300, 8, 16, false);
    thread_ = std::thread([this, mode] {
      for (int i = 0; running_; ++i) {
        if (mode == Mode::motion) {
          // A new picture about every frame at 60 fps; faster painting only keeps the X server itself busy.
          pattern_.paint(i * 4);
          std::this_thread::sleep_for(std::chrono::milliseconds(12));
        } else {
          cursor_->paint(i % 2 ? 1 : 0);
          for (int t = 0; t < 50 && running_; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    });
  }
  ~Painter() {
    running_ = false;
    thread_.join();
  }

 private:
  platform::testing::PatternWindow pattern_;
  std::unique_ptr<platform::testing::PatternWindow> cursor_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

std::uint32_t firstDisplay(platform::ScreenCapture& capture) {
  auto content = capture.shareableContent(false);
  return content && !content->displays.empty() ? content->displays[0].displayId : 0;
}

// A still of a changing screen, n times; fresh: a new capture object (connection, shared memory, converter) each.
Samples stills(const std::string& display, int w, int h, bool change, bool fresh) {
  platform::testing::PatternWindow pattern(display, 0, 0, w, h, false);
  platform::XcbScreenCapture kept(display);
  const platform::CaptureFilter filter = platform::DisplayFilter{firstDisplay(kept), {}};
  Samples samples;
  (void)kept.captureStill(filter, w, h);
  for (int i = 0; i < 40; ++i) {
    if (change) pattern.paint(i * 8 + 8);
    const auto start = Clock::now();
    if (fresh) {
      platform::XcbScreenCapture once(display);
      (void)once.captureStill(filter, w, h);
    } else {
      (void)kept.captureStill(filter, w, h);
    }
    samples.ms.push_back(msSince(start));
  }
  return samples;
}

struct StreamRun {
  double fps = 0;
  Samples latency;       // capture to access unit
  double cpuPercent = 0;  // of one core, the whole process
  std::size_t dropped = 0;
  std::vector<std::pair<double, std::string>> threadPercent;  // of one core, by thread name, most first
};

// The threads' share of one core over `seconds`, from two readings of thread_cpu_seconds(), most first.
std::vector<std::pair<double, std::string>> threadShares(const std::map<std::string, double>& before,
                                                         const std::map<std::string, double>& after, double seconds) {
  std::vector<std::pair<double, std::string>> shares;
  for (const auto& [name, cpu] : after) {
    const auto was = before.find(name);
    const double used = cpu - (was == before.end() ? 0 : was->second);
    if (used > 0) shares.emplace_back(100.0 * used / seconds, name);
  }
  std::sort(shares.rbegin(), shares.rend());
  return shares;
}

// The host's stream: capture thread -> bounded encode queue -> encoding thread -> access units.
StreamRun runStream(const std::string& display, int w, int h, std::uint16_t fps) {
  platform::XcbScreenCapture capture(display);
  host::HostHEVCEncoder encoder(std::make_shared<platform::LibavHevcEncoderBackend>(std::string()));
  encoder.setTargetKbps(kKbps);
  std::mutex mutex;
  std::condition_variable wake;
  bool measuring = false, stopping = false;
  StreamRun run;
  int units = 0;
  encoder.setOnEncodedFrame([&](const QByteArray&, std::uint16_t, std::uint16_t, std::uint64_t ptsUs, bool) {
    const double ms = static_cast<double>(zv::app::support::uptimeMicros() - ptsUs) / 1000.0;
    std::lock_guard lock(mutex);
    if (!measuring) return;
    ++units;
    run.latency.ms.push_back(ms);
  });
  host::EncodeQueue queue;
  bool flush = false;  // an idle frame came that the encoder wants, as the host hands it on
  std::thread encoding([&] {
    pthread_setname_np(pthread_self(), "bench-encode");
    for (;;) {
      bool flushNow = false;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || flush || queue.size() > 0; });
        if (stopping) return;
        flushNow = std::exchange(flush, false);
      }
      while (auto pending = queue.pop()) encoder.encode(pending->picture, pending->ptsUs, fps);
      if (flushNow) encoder.idleCapture();
    }
  });
  auto stream = capture.startStream(platform::DisplayFilter{firstDisplay(capture), {}}, {w, h, fps},
                                    {[&](const platform::CapturedFrame& f) {
                                       if (f.status == platform::FrameStatus::Idle && encoder.wantsIdleCaptures()) {
                                         std::lock_guard lock(mutex);
                                         flush = true;
                                         wake.notify_one();
                                       }
                                       if (f.status != platform::FrameStatus::Complete) return;
                                       // The capture's pts is the uptime clock: the latency starts at the read.
                                       queue.push({host::PendingPicture::Kind::live, f.picture, f.ptsUs});
                                       wake.notify_one();
                                     },
                                     [](const std::string&) {}});
  if (!stream) {
    std::fprintf(stderr, "stream: %s\n", stream.error().c_str());
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the encoder's session is made
    const double cpu0 = zv::bench::cpu_seconds(RUSAGE_SELF);
    const auto threads0 = zv::bench::thread_cpu_seconds();
    const std::size_t dropped0 = queue.dropped();
    {
      std::lock_guard lock(mutex);
      measuring = true;
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(kMeasure);
    const double seconds = msSince(start) / 1000.0;
    {
      std::lock_guard lock(mutex);
      measuring = false;
      run.fps = units / seconds;
    }
    run.cpuPercent = 100.0 * (zv::bench::cpu_seconds(RUSAGE_SELF) - cpu0) / seconds;
    run.threadPercent = threadShares(threads0, zv::bench::thread_cpu_seconds(), seconds);
    run.dropped = queue.dropped() - dropped0;
    stream->reset();
  }
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_one();
  encoding.join();
  return run;
}

struct FfmpegRun {
  double fps = 0;
  double cpuPercent = 0;
  bool ok = false;
};

// ffmpeg -f x11grab with libx265 ultrafast/zerolatency at the same rate and bit rate, for kMeasure.
FfmpegRun runFfmpeg(const std::string& display, int w, int h, int fps) {
  const std::string log = "/tmp/zv_host_picture_bench_ffmpeg_" + std::to_string(getpid()) + ".log";
  const std::string seconds = std::to_string(kMeasure.count());
  const std::string rate = std::to_string(kKbps) + "k";
  const std::string buffer = std::to_string(kKbps / 2) + "k";
  platform::testing::ChildProcess ffmpeg(
      {"/usr/bin/time", "-f", "cpu %U %S wall %e", "/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "info",
       "-f", "x11grab", "-draw_mouse", "0", "-framerate", std::to_string(fps), "-video_size",
       std::to_string(w) + "x" + std::to_string(h), "-i", display + "+0,0", "-t", seconds, "-c:v", "libx265",
       "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", rate, "-maxrate", rate, "-bufsize", buffer,
       "-x265-params", "log-level=error", "-f", "null", "-"},
      {}, -1, {}, log);
  FfmpegRun run;
  if (!ffmpeg.waitForExit(60000)) return run;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(log.c_str());
  const std::string all = text.str();
  // The last progress line's frame count over the measured time; the CPU of the whole process over its life.
  std::smatch m;
  int frames = 0;
  const std::regex frameCount(R"(frame=\s*(\d+))");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), frameCount); it != std::sregex_iterator(); ++it)
    frames = std::stoi((*it)[1]);
  if (std::regex_search(all, m, std::regex(R"(cpu ([\d.]+) ([\d.]+) wall ([\d.]+))"))) {
    run.cpuPercent = 100.0 * (std::stod(m[1]) + std::stod(m[2])) / std::stod(m[3]);
  }
  run.fps = frames / static_cast<double>(kMeasure.count());
  run.ok = frames > 0;
  return run;
}

void benchSize(int w, int h) {
  platform::testing::XvfbServer server(w, h);
  if (!server.ready()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return;
  }
  const std::string& display = server.display();
  std::printf("\n%dx%d (%s, %u cores, converter threads %d)\n", w, h, display.c_str(),
              std::thread::hardware_concurrency(), platform::I420Converter::defaultThreads());
  std::printf("  %-58s %-22s %s\n", "", "ours", "reference");
  {
    auto changed = stills(display, w, h, true, false);
    auto before = stills(display, w, h, true, true);
    auto unchanged = stills(display, w, h, false, false);
    row("still read + converted, screen changed: p50 / p99 ms", fmt("%.1f / %.1f", changed.p(0.5), changed.p(0.99)),
        fmt("%.1f / %.1f (new connection each)", before.p(0.5), before.p(0.99)));
    row("still of an unchanged screen: p50 / p99 ms", fmt("%.2f / %.2f", unchanged.p(0.5), unchanged.p(0.99)), "");
  }
  {
    Painter motion(display, w, h, Painter::Mode::motion);
    auto capped = runStream(display, w, h, 60);
    auto uncapped = runStream(display, w, h, 1000);
    auto ffCapped = runFfmpeg(display, w, h, 60);
    auto ffUncapped = runFfmpeg(display, w, h, 1000);
    row("capture -> access unit, full motion, 60 fps: p50 / p99 ms",
        fmt("%.1f / %.1f", capped.latency.p(0.5), capped.latency.p(0.99)), fmt("budget %.1f", 1000.0 / 60));
    row("sustained fps, full motion, capped at 60", fmt("%.1f (%.0f dropped)", capped.fps, static_cast<double>(capped.dropped)),
        ffCapped.ok ? fmt("ffmpeg x11grab libx265 %.1f", ffCapped.fps) : "ffmpeg failed");
    row("sustained fps, full motion, uncapped", fmt("%.1f (%.0f dropped)", uncapped.fps, static_cast<double>(uncapped.dropped)),
        ffUncapped.ok ? fmt("ffmpeg x11grab libx265 %.1f", ffUncapped.fps) : "ffmpeg failed");
    row("capture -> access unit, uncapped: p50 / p99 ms",
        fmt("%.1f / %.1f", uncapped.latency.p(0.5), uncapped.latency.p(0.99)), "");
    row("CPU, full motion at 60 fps: % of one core", fmt("%.0f", capped.cpuPercent),
        ffCapped.ok ? fmt("ffmpeg %.0f", ffCapped.cpuPercent) : "");
  }
  {
    Painter blink(display, w, h, Painter::Mode::blink);
    auto still = runStream(display, w, h, 60);
    auto ffStill = runFfmpeg(display, w, h, 60);
    row("CPU, still desktop with a blinking cursor: % of one core", fmt("%.1f (%.1f fps)", still.cpuPercent, still.fps),
        ffStill.ok ? fmt("ffmpeg %.0f", ffStill.cpuPercent) : "");
    // Where it goes (libx265's pool threads carry the process's name; the bench's own threads are unnamed too).
    std::string split;
    for (std::size_t i = 0; i < still.threadPercent.size() && i < 6; ++i)
      split += (i ? ", " : "") + still.threadPercent[i].second + " " + fmt("%.1f", still.threadPercent[i].first);
    std::printf("    by thread: %s\n", split.c_str());
  }
}

}  // namespace

int main() {
  double load[3] = {};
  if (getloadavg(load, 3) > 0) std::printf("load average before the run: %.1f\n", load[0]);
  benchSize(1920, 1080);
  benchSize(2560, 1440);
  return 0;
}
