#pragma once
// A host and a client of the namespace lab for end-to-end tests and benchmarks (header only, no test framework;
// needs root): the host's service on a real X desktop (Xvfb showing colour bars) with a private sound server
// playing a tone, and a client service with the client view's real decoder, whose renderer and player keep what
// they are given. Each service has its node in its side's namespace; the calling thread stays in the middle.
#include <atomic>
#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryFile>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/host/host_service.hpp"
#include "app/host/x11_host_desktop.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/pulse_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::host::testing {

using namespace std::chrono_literals;

// The client's renderer: keeps the newest picture, when it came, and counts them; hands each on to a real
// renderer's sink when one is set.
class PictureKeeper : public platform::PictureSink {
 public:
  using Clock = std::chrono::steady_clock;

  void clearPicture() override {}
  platform::PictureRef latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  std::pair<platform::PictureRef, Clock::time_point> latestWithTime() const {
    std::lock_guard lock(mutex_);
    return {latest_, latestAt_};
  }
  // The sink must outlive the session, or be unset first.
  void forwardTo(platform::PictureSink* sink) {
    std::lock_guard lock(mutex_);
    forward_ = sink;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void keepPicture(platform::PictureRef picture) override {
    std::lock_guard lock(mutex_);
    latest_ = picture;
    latestAt_ = Clock::now();
    ++count_;
    if (forward_) forward_->submitFrame(std::move(picture));
  }

  mutable std::mutex mutex_;
  platform::PictureRef latest_;
  Clock::time_point latestAt_;
  int count_ = 0;
  platform::PictureSink* forward_ = nullptr;
};

// The client's player: keeps the first channel of what it is given, with its rate.
class SoundKeeper : public bridge::AudioPlayer {
 public:
  void enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength, std::uint32_t sampleRate,
                               std::uint8_t channels) override {
    if (channels == 0) return;
    std::lock_guard lock(mutex_);
    rate_ = sampleRate;
    const std::size_t frames = byteLength / 2 / channels;
    for (std::size_t i = 0; i < frames; ++i) samples_.push_back(pcm[i * channels]);
  }
  void stop() override {}
  void setMuted(bool muted) override { muted_ = muted; }
  bool isMuted() const override { return muted_; }
  std::pair<std::vector<std::int16_t>, std::uint32_t> heard() const {
    std::lock_guard lock(mutex_);
    return {samples_, rate_};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::uint32_t rate_ = 0;
  std::atomic<bool> muted_{false};
};

// A tone played into the sound server's default sink by another program until the object ends: the host leaves
// its own process's playback out of what it captures, so the tone must not be ours.
class TonePlayer {
 public:
  TonePlayer(const std::string& server, double hz) {
    if (!file_.open() || !writeTone(hz)) return;
    player_.emplace(std::vector<std::string>{"/usr/bin/pacat", "--server=" + server, "--playback", "--raw",
                                             "--format=s16le", "--rate=48000", "--channels=1",
                                             file_.fileName().toStdString()});
  }
  bool started() const { return player_ && player_->started(); }

 private:
  // Three minutes of it, longer than any test waits.
  bool writeTone(double hz) {
    std::vector<std::int16_t> samples(48000 * 180);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    const auto bytes = static_cast<qint64>(samples.size() * sizeof(std::int16_t));
    return file_.write(reinterpret_cast<const char*>(samples.data()), bytes) == bytes && file_.flush();
  }

  QTemporaryFile file_;
  std::optional<platform::testing::ChildProcess> player_;
};

struct HostClientLab {
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;
  static constexpr double kToneHz = 1000;

  // The host's desktop, and the bars over it, at width x height.
  explicit HostClientLab(int width = kWidth, int height = kHeight) : width(width), height(height) {}
  ~HostClientLab() {
    hangUp();
    hostService.reset();
    host.reset();
    client.reset();
    support::testing::settle();
  }

  // Starts everything up to two signed-in devices, the host's service registered. Empty, or what failed.
  std::string start() {
    if (!desktop.ready()) return "Xvfb did not start";
    bars.emplace(desktop.display(), 0, 0, width, height, false);
    if (!bars->ok()) return "no pattern window";
    bars->paint(40);
    if (!sound.ready()) return "pulseaudio did not start";
    tone.emplace(sound.address(), kToneHz);
    if (!tone->started()) return "the tone does not play";
    if (auto failure = lab.start(); !failure.empty()) return failure;
    middle.emplace(lab.middle_ns());
    if (!middle->failure().empty()) return middle->failure();
    auto h = bridge::testing::makeLabDevice(lab, http, lab.host_ns(), "register", "书房的电脑");
    if (!h) return h.error();
    host = std::move(*h);
    auto layers = hostDesktop ? hostDesktop() : openX11HostDesktop(desktop.display());
    if (!layers) return layers.error();
    auto service = HostService::start(*host->service, {.desktop = std::move(*layers),
                                                       .pulseServer = sound.address(),
                                                       .useLogind = false,
                                                       .receiveFolder = {},
                                                       .hardware = {},
                                                       .encoderBackend = hostEncoder});
    if (!service) return service.error();
    hostService = std::move(*service);
    auto c = bridge::testing::makeLabDevice(lab, http, lab.client_ns(), "login", "笔记本",
                                            [this](bridge::ZVCoreServiceEnvironment& environment) {
                                              environment.decoder =
                                                  std::make_shared<client_view::ZeroCopyHEVCDecoder>(clientDecoder);
                                              platform::deliverPictures(*environment.decoder, pictures);
                                              environment.pictures = pictures;
                                              environment.audioPlayer = player;
                                            });
    if (!c) return c.error();
    client = std::move(*c);
    hostAsListed = bridge::testing::onlineDevice(*client->service, host->deviceId);
    if (!hostAsListed) return "the host never showed online";
    return {};
  }

  // Ends a live session on both sides (a node that ends with a session still live keeps its connection).
  void hangUp() {
    if (!client || !hostService) return;
    client->service->disconnectClient();
    support::testing::eventually([&] {
      return !hostService->controller().snapshot().sessionId &&
             !client->service->clientSession.isRemoteDesktopPresented.get();
    });
  }

  int width;
  int height;
  // The host's desktop layers; none: the X layers of the Xvfb desktop below.
  std::function<std::expected<HostDesktopLayers, std::string>()> hostDesktop;
  // The host's encoder (none: the machine's) and the client's decoder, set before start().
  std::shared_ptr<platform::HevcEncoderBackend> hostEncoder;
  std::shared_ptr<platform::HevcDecoderBackend> clientDecoder = std::make_shared<platform::LibavHevcDecoderBackend>();
  platform::testing::XvfbServer desktop{width, height};
  std::optional<platform::testing::PatternWindow> bars;
  platform::testing::PulseServer sound;
  std::optional<TonePlayer> tone;
  node::testing::LabNetwork lab{{}};
  std::optional<bridge::testing::InNamespace> middle;
  QNetworkAccessManager http;
  std::unique_ptr<bridge::testing::LabDevice> host;
  std::unique_ptr<HostService> hostService;
  std::shared_ptr<PictureKeeper> pictures = std::make_shared<PictureKeeper>();
  std::shared_ptr<SoundKeeper> player = std::make_shared<SoundKeeper>();
  std::unique_ptr<bridge::testing::LabDevice> client;
  std::optional<bridge::RemoteDeviceModel> hostAsListed;
};

}  // namespace zv::app::host::testing
