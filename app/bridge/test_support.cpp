#include "app/bridge/test_support.hpp"

#include <sstream>

#include <QNetworkReply>

#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace zv::app::bridge::testing {
namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

template <class... Args>
std::string join(const char* name, const Args&... args) {
  std::ostringstream out;
  out << name;
  ((out << '|' << args), ...);
  return out.str();
}

}  // namespace

void CallLog::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void FakeHevcDecoder::decodeAnnexBFrame(const std::uint8_t*, std::size_t length, std::uint64_t ptsUs) {
  log.add(join("decode", length, ptsUs));
}

void FakeHevcDecoder::invalidate(bool clearParameterSets) { log.add(join("invalidate", clearParameterSets ? 1 : 0)); }

void FakeHevcDecoder::setOnFrameDecoded(std::function<void(platform::PictureRef)> hook) {
  std::lock_guard lock(hookMutex_);
  onDecoded_ = std::move(hook);
}

void FakeHevcDecoder::setOnNeedsKeyframe(std::function<void()> hook) {
  std::lock_guard lock(hookMutex_);
  onNeedsKeyframe_ = std::move(hook);
}

void FakeHevcDecoder::emitDecoded(platform::PictureRef picture) {
  std::function<void(platform::PictureRef)> hook;
  {
    std::lock_guard lock(hookMutex_);
    hook = onDecoded_;
  }
  if (hook) hook(std::move(picture));
}

void FakeHevcDecoder::emitNeedsKeyframe() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex_);
    hook = onNeedsKeyframe_;
  }
  if (hook) hook();
}

void FakeAudioPlayer::enqueuePCM16Interleaved(const std::int16_t*, std::size_t byteLength, std::uint32_t sampleRate,
                                              std::uint8_t channels) {
  log.add(join("pcm", byteLength, sampleRate, static_cast<int>(channels)));
}

void FakeAudioPlayer::setMuted(bool muted) {
  {
    std::lock_guard lock(mutex_);
    muted_ = muted;
  }
  log.add(join("muted", muted ? 1 : 0));
}

bool FakeAudioPlayer::isMuted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

void RecordingHostDelegate::hostSessionDidStart(const QString& sessionId, const QString& callerName,
                                                std::uint16_t fps, std::uint32_t kbps, bool isRelay) {
  log.add(join("start", utf8(sessionId), utf8(callerName), fps, kbps, isRelay ? 1 : 0));
}
void RecordingHostDelegate::hostSessionDidEnd(const QString& sessionId, const QString& reason) {
  log.add(join("end", utf8(sessionId), utf8(reason)));
}
void RecordingHostDelegate::injectAbsolutePointer(std::uint16_t x, std::uint16_t y) { log.add(join("abs", x, y)); }
void RecordingHostDelegate::injectRelativePointer(std::int16_t dx, std::int16_t dy) { log.add(join("rel", dx, dy)); }
void RecordingHostDelegate::injectScroll(std::int16_t dx, std::int16_t dy, bool isPrecise) {
  log.add(join("scroll", dx, dy, isPrecise ? 1 : 0));
}
void RecordingHostDelegate::injectMouseButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x,
                                              std::uint16_t y, std::uint8_t clickCount) {
  log.add(join("button", static_cast<int>(button), isDown ? 1 : 0, hasPosition ? 1 : 0, x, y,
               static_cast<int>(clickCount)));
}
void RecordingHostDelegate::injectKey(std::uint16_t macKeyCode, std::uint16_t hidUsage, bool isDown,
                                      std::uint8_t modifiers) {
  log.add(join("key", macKeyCode, hidUsage, isDown ? 1 : 0, static_cast<int>(modifiers)));
}
void RecordingHostDelegate::injectText(const QString& text) { log.add(join("text", utf8(text))); }
void RecordingHostDelegate::requestKeyframe() { log.add("keyframe"); }
void RecordingHostDelegate::updateBitrate(std::uint32_t kbps, bool isRelay) {
  log.add(join("bitrate", kbps, isRelay ? 1 : 0));
}
void RecordingHostDelegate::setPrivacyShield(bool enabled) { log.add(join("shield", enabled ? 1 : 0)); }

QCoro::Task<ZVHostMediaInputDelegate::HostRpcReply> RecordingHostDelegate::handleHostRpc(QString callerDeviceId,
                                                                                       QString callerName,
                                                                                       QString method,
                                                                                       QByteArray paramsJson) {
  log.add(join("rpc", utf8(callerDeviceId), utf8(callerName), utf8(method), paramsJson.toStdString()));
  // A copy: g++ 12 moves out of a member named in co_return.
  HostRpcReply answer = reply;
  co_return answer;
}

QCoro::Task<ZVHostMediaInputDelegate::HostRpcReply> FileHostDelegate::handleHostRpc(QString, QString, QString method,
                                                                                QByteArray paramsJson) {
  const auto params = support::json::parse(paramsJson);
  if (!params || !params->is_object()) co_return HostRpcReply{false, R"({"error":"bad request"})"};
  const auto& p = params->get_object();
  const auto text = [&](const char* key) { return QByteArray::fromStdString(std::string(p.at(key).as_string())); };
  if (method == u"fs.download_chunk") {
    const qsizetype offset = p.at("offset").as_int64();
    const qsizetype end = std::min(offset + p.at("length").as_int64(), servedLength());
    const QByteArray data = file.mid(offset, std::max<qsizetype>(end - offset, 0));
    boost::json::object reply{{"file_name", "big.bin"}, {"total_bytes", file.size()}, {"offset", offset},
                              {"data_base64", data.toBase64().toStdString()}, {"eof", end >= servedLength()}};
    co_return HostRpcReply{true, support::json::serialize(reply)};
  }
  if (method == u"fs.upload" || method == u"fs.upload_chunk") {
    if (method == u"fs.upload" || p.at("offset").as_int64() == 0) file.clear();
    file += QByteArray::fromBase64(text("data_base64"));
    boost::json::object reply{{"saved_path", "/srv/in/big.bin"}, {"size_bytes", file.size()}};
    co_return HostRpcReply{true, support::json::serialize(reply)};
  }
  co_return HostRpcReply{false, R"({"error":"unknown method"})"};
}

std::pair<QString, QString> signInTestAccount(QNetworkAccessManager& http, const QString& base, const char* call,
                                              const QString& deviceId) {
  QNetworkRequest request(QUrl(base + "/api/v1/auth/" + call));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  const QByteArray body =
      QString(R"({"email":"ann@example.com","password":"password1","display_name":"Ann","device_id":"%1"})")
          .arg(deviceId)
          .toUtf8();
  std::unique_ptr<QNetworkReply> reply(http.post(request, body));
  if (!support::testing::eventually([&] { return reply->isFinished(); })) return {};
  const auto answer = support::json::parse(reply->readAll());
  if (!answer || !answer->is_object()) return {};
  const auto& o = answer->get_object();
  if (!o.contains("access_token") || !o.contains("device_id")) return {};
  return {support::json::toQString(o.at("access_token").as_string()),
          support::json::toQString(o.at("device_id").as_string())};
}

ServiceParts::ServiceParts() : settings(dir.filePath("zvremote.ini"), QSettings::IniFormat) {
  platform::deliverPictures(*decoder, pictures);
}

ZVCoreServiceEnvironment ServiceParts::environment() {
  ZVCoreServiceEnvironment env;
  env.settings = &settings;
  env.keychain = &keychain;
  env.decoder = decoder;
  env.pictures = pictures;
  env.audioPlayer = audio;
  env.pathMonitor = pathMonitor;
  env.hardware = {"Test Box", "test,1", "Test CPU", "12", "12.4"};
  env.defaultServerURL = QStringLiteral("https://zv.default.example");
  env.retiredServerURLs = {QStringLiteral("http://192.0.2.1:8080"), QStringLiteral("https://old.example"),
                           QStringLiteral("https://older.example")};
  return env;
}

}  // namespace zv::app::bridge::testing
