// Glass to glass at 1920x1080: a change on the host's screen until the client's window shows it, beside the same
// path stopped at the client's decoder (what is left is the renderer's share). The host service runs on an Xvfb
// desktop, the client service's session screen is a real window on a second Xvfb, each node in a network
// namespace of its own behind the development server. Two changes, taking turns: the whole screen (colour bars
// moved by one bar, so every pixel changes) and a small window (128x128) changing colour. Each change is timed
// from the host's paint request to the first decoded picture that shows it (its hand-over time) and to the first
// read back of the client's display (xcb GetImage of a few pixels of the canvas, polled every millisecond) that
// shows it. Prints p50 and p99 of each beside the aim of p50 under 50 ms, and the stages: to the host's capture
// read of the picture (its presentation time), to the encoder's start, its output, the client decoder's start (the
// send, the network, the receive and the assembly), its output, the hand-over, the window. The encoder's and the
// decoder's stamps come from backends wrapped around the real ones, keyed by the presentation time.
// Needs root, Xvfb and pulseaudio.
//
// The window needs the X platform from the start: the main makes the client's X server before the application.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "app/client_view/ui/session_screen.hpp"
#include "app/host/host_lab_test_support.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/pointer_lock/pointer_lock.hpp"
#include "bench/stats.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zv::app;
using Clock = std::chrono::steady_clock;
using host::testing::HostClientLab;
using platform::testing::PatternWindow;
using support::testing::eventually;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSamplesEach = 100;
constexpr double kAimMs = 50;

xcb_connection_t* clientDisplay = nullptr;

// When each presentation time first reached a point, from any thread.
class Stamps {
 public:
  void mark(std::uint64_t ptsUs) {
    std::lock_guard lock(mutex_);
    at_.try_emplace(ptsUs, Clock::now());
  }
  std::optional<Clock::time_point> at(std::uint64_t ptsUs) const {
    std::lock_guard lock(mutex_);
    const auto found = at_.find(ptsUs);
    if (found == at_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Clock::time_point> at_;
};

struct CodecStamps {
  Stamps encodeStart, encoded, decodeStart, decoded;
};

class StampedEncoder : public platform::HevcEncoderBackend {
 public:
  StampedEncoder(std::shared_ptr<platform::HevcEncoderBackend> inner, CodecStamps& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  std::expected<std::unique_ptr<platform::HevcCompressionSession>, std::string> createSession(
      const platform::HevcSessionConfig& config) override {
    auto made = inner_->createSession(config);
    if (!made) return made;
    return std::make_unique<Session>(std::move(*made), stamps_);
  }
  bool pipelines(int width, int height) const override { return inner_->pipelines(width, height); }
  std::string name() const override { return inner_->name(); }

 private:
  class Session : public platform::HevcCompressionSession {
   public:
    Session(std::unique_ptr<platform::HevcCompressionSession> inner, CodecStamps& stamps)
        : inner_(std::move(inner)), stamps_(stamps) {}
    std::expected<void, std::string> encode(const platform::PictureBuffer& picture, std::uint64_t ptsUs,
                                            bool forceKeyframe, const Output& output) override {
      stamps_.encodeStart.mark(ptsUs);
      return inner_->encode(picture, ptsUs, forceKeyframe, [&](const platform::EncodedSample& sample) {
        stamps_.encoded.mark(sample.ptsUs);
        output(sample);
      });
    }
    void applyBitrate(std::uint32_t kbps) override { inner_->applyBitrate(kbps); }
    bool holdsOutput() const override { return inner_->holdsOutput(); }

   private:
    std::unique_ptr<platform::HevcCompressionSession> inner_;
    CodecStamps& stamps_;
  };
  std::shared_ptr<platform::HevcEncoderBackend> inner_;
  CodecStamps& stamps_;
};

class StampedDecoder : public platform::HevcDecoderBackend {
 public:
  StampedDecoder(std::shared_ptr<platform::HevcDecoderBackend> inner, CodecStamps& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  std::expected<std::unique_ptr<platform::HevcDecompressionSession>, std::string> createSession(
      std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
      std::span<const std::uint8_t> pps) override {
    auto made = inner_->createSession(vps, sps, pps);
    if (!made) return made;
    return std::make_unique<Session>(std::move(*made), stamps_);
  }

 private:
  class Session : public platform::HevcDecompressionSession {
   public:
    Session(std::unique_ptr<platform::HevcDecompressionSession> inner, CodecStamps& stamps)
        : inner_(std::move(inner)), stamps_(stamps) {}
    std::expected<void, std::string> decode(std::span<const std::uint8_t> sample, std::uint64_t ptsUs,
                                            const Handler& handler) override {
      stamps_.decodeStart.mark(ptsUs);
      return inner_->decode(sample, ptsUs, [&](const platform::DecodeOutput& output) {
        stamps_.decoded.mark(output.ptsUs);
        handler(output);
      });
    }

   private:
    std::unique_ptr<platform::HevcDecompressionSession> inner_;
    CodecStamps& stamps_;
  };
  std::shared_ptr<platform::HevcDecoderBackend> inner_;
  CodecStamps& stamps_;
};

// One change on the host's screen: a pattern window toggled between two shifts that put a bright and a dark bar
// under a sample point (in screen pixels, where the client's window shows the same pixel, picture and window
// being the same size at the same place).
struct Change {
  const char* name;
  PatternWindow* window;
  int x, y;
  int brightShift, darkShift;
};

bool brightColour(std::uint32_t rgb) {
  const int luma = (299 * ((rgb >> 16) & 255) + 587 * ((rgb >> 8) & 255) + 114 * (rgb & 255)) / 1000;
  return luma >= 128;
}

// The decoded picture's luma at (x, y), video range: bright above the middle of 16..235.
bool brightInPicture(const platform::PictureRef& picture, int x, int y) {
  const auto& frame = picture->frame();
  if (x >= frame.width() || y >= frame.height()) return false;
  return frame.plane(0)[static_cast<std::size_t>(y) * frame.stride(0) + x] >= 126;
}

// The client's display at (x, y): a 4x4 patch read back, 32-bit pixels.
std::optional<bool> brightOnScreen(int x, int y) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(clientDisplay)).data;
  auto* reply = xcb_get_image_reply(
      clientDisplay,
      xcb_get_image(clientDisplay, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x - 2),
                    static_cast<std::int16_t>(y - 2), 4, 4, ~0u),
      nullptr);
  if (!reply) return std::nullopt;
  const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
  const int n = xcb_get_image_data_length(reply) / 4;
  int bright = 0;
  for (int i = 0; i < n; ++i) bright += brightColour(px[i] & 0xffffff);
  std::free(reply);
  return n > 0 && bright * 2 > n;
}

// The stages, in order, each from the end of the one before.
constexpr const char* kStageNames[] = {"paint -> host's capture read", "-> encoder's start", "-> encoded",
                                       "-> client decoder's start (send, network, receive, assemble)",
                                       "-> decoded", "-> handed to the slot"};
constexpr std::size_t kStages = std::size(kStageNames);

struct Timed {
  std::vector<double> decodedMs, shownMs, rendererMs;
  // The capture read is the picture's presentation time, the host's uptime clock, which is this process's steady
  // clock. A picture missing a stamp leaves its stages out.
  std::vector<double> stageMs[kStages];
};

CodecStamps codecStamps;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void addStages(Timed& out, Clock::time_point paint, std::uint64_t ptsUs, Clock::time_point handed) {
  const Clock::time_point read{std::chrono::microseconds(ptsUs)};
  const std::optional<Clock::time_point> points[kStages + 1] = {
      paint, read, codecStamps.encodeStart.at(ptsUs), codecStamps.encoded.at(ptsUs),
      codecStamps.decodeStart.at(ptsUs), codecStamps.decoded.at(ptsUs), handed};
  if (std::any_of(std::begin(points), std::end(points), [](const auto& p) { return !p; })) return;
  for (std::size_t i = 0; i < kStages; ++i) out.stageMs[i].push_back(msBetween(*points[i], *points[i + 1]));
}

// Runs the loop (where the services' posts and the window live) every millisecond until the change is both
// decoded and shown, or a limit passes. False when it never was.
bool timeOne(HostClientLab& lab, const Change& change, bool toBright, Timed& out) {
  const auto start = Clock::now();
  change.window->paint(toBright ? change.brightShift : change.darkShift);
  std::optional<double> decoded, shown;
  platform::PictureRef checked;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(1);
  while (!decoded || !shown) {
    if (Clock::now() - start > 5s) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!decoded) {
      const auto [picture, at] = lab.pictures->latestWithTime();
      if (picture && picture != checked && at >= start) {
        checked = picture;
        if (brightInPicture(picture, change.x, change.y) == toBright) {
          decoded = msBetween(start, at);
          addStages(out, start, picture->ptsUs(), at);
        }
      }
    }
    if (!shown && brightOnScreen(change.x, change.y) == toBright) {
      shown = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  out.decodedMs.push_back(*decoded);
  out.shownMs.push_back(*shown);
  out.rendererMs.push_back(*shown - *decoded);
  return true;
}

void report(benchmark::State& state, const std::string& key, const char* name, Timed& t) {
  for (auto* v : {&t.decodedMs, &t.shownMs, &t.rendererMs}) std::sort(v->begin(), v->end());
  for (auto& v : t.stageMs) std::sort(v.begin(), v.end());
  using zv::bench::percentile;
  state.counters[key + "_window_p50_ms"] = percentile(t.shownMs, 0.5);
  state.counters[key + "_window_p99_ms"] = percentile(t.shownMs, 0.99);
  state.counters[key + "_decoder_p50_ms"] = percentile(t.decodedMs, 0.5);
  state.counters[key + "_decoder_p99_ms"] = percentile(t.decodedMs, 0.99);
  std::printf(
      "glass to glass %dx%d, %s, %zu changes: client's window p50 %.1f ms p99 %.1f ms (aim p50 under %.0f ms) | "
      "reference, at the client's decoder: p50 %.1f ms p99 %.1f ms | renderer's share p50 %.1f ms p99 %.1f ms\n",
      kWidth, kHeight, name, t.shownMs.size(), percentile(t.shownMs, 0.5), percentile(t.shownMs, 0.99), kAimMs,
      percentile(t.decodedMs, 0.5), percentile(t.decodedMs, 0.99), percentile(t.rendererMs, 0.5),
      percentile(t.rendererMs, 0.99));
  std::printf("  stages of %zu changes, p50 / p99 ms:", t.stageMs[0].size());
  for (std::size_t i = 0; i < kStages; ++i) {
    std::printf(" %s %.1f / %.1f |", kStageNames[i], percentile(t.stageMs[i], 0.5), percentile(t.stageMs[i], 0.99));
  }
  std::printf(" -> window %.1f / %.1f\n", percentile(t.rendererMs, 0.5), percentile(t.rendererMs, 0.99));
  state.counters[key + "_capture_p50_ms"] = percentile(t.stageMs[0], 0.5);
  state.counters[key + "_encode_p50_ms"] = percentile(t.stageMs[2], 0.5);
}

void BM_GlassToGlass1080p(benchmark::State& state) {
  // The slot outlives the session that feeds it.
  client_view::FrameSlot slot;
  HostClientLab lab(kWidth, kHeight);
  lab.hostEncoder = std::make_shared<StampedEncoder>(platform::LibavHevcEncoderBackend::createDefault(), codecStamps);
  lab.clientDecoder = std::make_shared<StampedDecoder>(lab.clientDecoder, codecStamps);
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  lab.pictures->forwardTo(&slot);
  PatternWindow small(lab.desktop.display(), 1600, 800, 128, 128, false);
  if (!small.ok()) return state.SkipWithError("no small pattern window");
  auto& client = *lab.client->service;

  support::Property<std::uint8_t> quality{1};
  support::Property<bool> captured{false}, privacy{false}, muted{true}, collapsed{false}, voiceBar{false};
  client_view::SessionScreenModel model(client, *lab.player, {quality, captured, privacy, muted, collapsed, voiceBar});
  client_view::ui::SessionScreen screen(model, slot, platform::makeXcbPointerLock());
  screen.setWindowFlag(Qt::FramelessWindowHint);
  screen.setGeometry(0, 0, kWidth, kHeight);
  screen.show();
  if (!eventually([&] { return screen.windowHandle() && screen.windowHandle()->isExposed(); })) {
    return state.SkipWithError("the session screen never showed");
  }

  client.connectToDevice(*lab.hostAsListed, 1, 60, false);
  if (!eventually([&] { return lab.pictures->count() > 0; }, 60s)) {
    return state.SkipWithError("no picture reached the client");
  }
  // Bars one bar wide apart: bar 0's middle is white at shift 0 and black one bar on; the same for the small window.
  const std::vector<Change> changes{{"whole screen", &*lab.bars, kWidth / 16, kHeight / 2, 0, kWidth / 8},
                                    {"small window 128x128", &small, 1600 + 8, 800 + 64, 0, 16}};
  // Untimed: each change once through the whole path, so both start from a known state.
  Timed warmUp;
  for (const auto& c : changes) {
    for (bool toBright : {false, true}) {
      if (!timeOne(lab, c, toBright, warmUp)) return state.SkipWithError("a change never reached the window");
    }
  }

  std::vector<Timed> timed(changes.size());
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pauseMs(20, 60);
  for (auto _ : state) {
    for (int i = 0; i < kSamplesEach * 2; ++i) {
      const std::size_t k = i % changes.size();
      // Dark on even turns of each change, bright on odd ones: every change flips the sample.
      if (!timeOne(lab, changes[k], (i / 2) % 2 == 1, timed[k])) {
        return state.SkipWithError("a change never reached the window");
      }
      // Off the host's capture rhythm, so the samples spread over its phase.
      const auto until = Clock::now() + std::chrono::milliseconds(pauseMs(random));
      eventually([&] { return Clock::now() >= until; });
    }
  }
  report(state, "whole", changes[0].name, timed[0]);
  report(state, "small", changes[1].name, timed[1]);
  lab.hangUp();
  lab.pictures->forwardTo(nullptr);
}
BENCHMARK(BM_GlassToGlass1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::testing::XvfbServer server(kWidth, kHeight);
  if (!server.ready()) return 1;
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  clientDisplay = xcb_connect(server.display().c_str(), nullptr);
  if (xcb_connection_has_error(clientDisplay)) return 1;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xcb_disconnect(clientDisplay);
  return 0;
}
