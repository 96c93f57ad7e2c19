#pragma once
// Doubles of what the service is made with, for tests of the bridge and of the modules above it: the client
// view's decoder, renderer and audio player, a host delegate, and the path monitor's double. Each records what it was asked (thread-safe:
// the service calls them on the core's threads too).
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>

#include "app/bridge/core_service.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/netpath/fake_network_path_monitor.hpp"

namespace zv::app::bridge {

// What the behaviour tests reach of the service's own state: its client tasks, the activity report's last day,
// the snapshot throttle's clock, and a slot entry raised as the core would.
class ServiceTestAccess {
 public:
  static support::TaskHandle& dialTimeoutTask(ZVCoreService& s) { return s.dialTimeoutTask_; }
  static support::TaskHandle& seamlessReconnectTask(ZVCoreService& s) { return s.seamlessReconnectTask_; }
  static QString& lastActivityReportDay(ZVCoreService& s) { return s.lastActivityReportDay_; }
  static std::optional<QDateTime>& lastActivityReportAt(ZVCoreService& s) { return s.lastActivityReportAt_; }
  static auto& now(ZVCoreService& s) { return s.now_; }
  static void engineEvent(ZVCoreService& s, bool connected, const char* text) {
    ZVCoreService::onEngineEvent(&s, connected ? 1 : 0, text);
  }
};

}  // namespace zv::app::bridge

namespace zv::app::bridge::testing {

// A list of text entries that several threads append to.
class CallLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeHevcDecoder : public platform::HevcDecoder {
 public:
  void decodeAnnexBFrame(const std::uint8_t* data, std::size_t length, std::uint64_t ptsUs) override;
  void invalidate(bool clearParameterSets) override;
  void setOnFrameDecoded(std::function<void(platform::PictureRef)> hook) override;
  void setOnNeedsKeyframe(std::function<void()> hook) override;
  // Runs the hooks as the decoder's own threads would.
  void emitDecoded(platform::PictureRef picture);
  void emitNeedsKeyframe();
  CallLog log;  // "decode|<length>|<pts>", "invalidate|<0/1>"

 private:
  std::mutex hookMutex_;
  std::function<void(platform::PictureRef)> onDecoded_;
  std::function<void()> onNeedsKeyframe_;
};

class FakePictureSink : public platform::PictureSink {
 public:
  void clearPicture() override { log.add("clear"); }
  CallLog log;

 private:
  void keepPicture(platform::PictureRef) override { log.add("submit"); }
};

class FakeAudioPlayer : public AudioPlayer {
 public:
  void enqueuePCM16Interleaved(const std::int16_t* pcm, std::size_t byteLength, std::uint32_t sampleRate,
                               std::uint8_t channels) override;
  void stop() override { log.add("stop"); }
  void setMuted(bool muted) override;
  bool isMuted() const override;
  CallLog log;

 private:
  mutable std::mutex mutex_;
  bool muted_ = false;
};

class RecordingHostDelegate : public ZVHostMediaInputDelegate {
 public:
  void hostSessionDidStart(const QString& sessionId, const QString& callerName, std::uint16_t fps, std::uint32_t kbps,
                           bool isRelay) override;
  void hostSessionDidEnd(const QString& sessionId, const QString& reason) override;
  void injectAbsolutePointer(std::uint16_t x, std::uint16_t y) override;
  void injectRelativePointer(std::int16_t dx, std::int16_t dy) override;
  void injectScroll(std::int16_t dx, std::int16_t dy, bool isPrecise) override;
  void injectMouseButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x, std::uint16_t y,
                         std::uint8_t clickCount) override;
  void injectKey(std::uint16_t macKeyCode, std::uint16_t hidUsage, bool isDown, std::uint8_t modifiers) override;
  void injectText(const QString& text) override;
  void requestKeyframe() override;
  void updateBitrate(std::uint32_t kbps, bool isRelay) override;
  void setPrivacyShield(bool enabled) override;
  QCoro::Task<HostRpcReply> handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                          QByteArray paramsJson) override;

  CallLog log;  // one entry a call: "<requirement>|<arg>|..."
  // The answer handleHostRpc gives (main thread).
  HostRpcReply reply{true, QByteArrayLiteral(R"({"ok":true})")};
};

// A host controller that keeps one file in memory: it serves downloads of it and stores uploads into it.
class FileHostDelegate : public RecordingHostDelegate {
 public:
  QCoro::Task<HostRpcReply> handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                          QByteArray paramsJson) override;
  qsizetype servedLength() const { return truncateAt >= 0 ? truncateAt : file.size(); }

  QByteArray file;
  qsizetype truncateAt = -1;  // serves only this much, but announces the whole size
};

// Registers ("register") or signs in ("login") the tests' account on the server's REST API at base, for
// deviceId: the answer's access token and device id, both empty when the call failed.
std::pair<QString, QString> signInTestAccount(QNetworkAccessManager& http, const QString& base, const char* call,
                                              const QString& deviceId);

// The settings file and keychain of one test, and a service environment made of fresh doubles (the decoder's
// pictures go to the sink, as the program wires them).
struct ServiceParts {
  ServiceParts();
  ZVCoreServiceEnvironment environment();

  QTemporaryDir dir;
  QSettings settings;
  platform::FakeKeychain keychain;
  std::shared_ptr<FakeHevcDecoder> decoder = std::make_shared<FakeHevcDecoder>();
  std::shared_ptr<FakePictureSink> pictures = std::make_shared<FakePictureSink>();
  std::shared_ptr<FakeAudioPlayer> audio = std::make_shared<FakeAudioPlayer>();
  std::shared_ptr<platform::FakeNetworkPathMonitor> pathMonitor = std::make_shared<platform::FakeNetworkPathMonitor>();
};

}  // namespace zv::app::bridge::testing
