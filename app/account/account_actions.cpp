#include "app/account/account_actions.hpp"

#include <algorithm>

#include <QDesktopServices>
#include <QRegularExpression>

#include "app/account/account_texts.hpp"
#include "app/account/presence_loop.hpp"
#include "app/account/user_error_texts.hpp"
#include "app/bridge/server_address.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/voice/voice_texts.hpp"
#include "app/voice/voice_vault.hpp"

namespace zv::app::account {
namespace {

using Level = bridge::ZVDebugLogEntry::Level;
using namespace std::chrono_literals;

constexpr double kSendCodeTimeout = 12;
constexpr double kSignInTimeout = 10;
constexpr auto kLogoutTimeout = 6s;
constexpr auto kDeviceCallTimeout = 8s;
constexpr int kMinimumCooldownSecs = 30;

constexpr auto kVoiceUploadTimeout = 10s;
constexpr auto kAnalyticsTimeout = 5s;

// A result that is known at once, as a task like the others.
template <class T>
QCoro::Task<T> ready(T value) {
  co_return value;
}

bool plausibleEmail(const QString& address) {
  return address.contains(u'@') && address.contains(u'.') && address.size() > 4;
}

// The server address as the candidates are made of it: trimmed, without trailing slashes.
QString normalisedServer(const QString& address) {
  static const QRegularExpression trailing(QStringLiteral("/+$"));
  return address.trimmed().remove(trailing);
}

HttpHeaders authorizedHeaders(const QString& token, const QString& deviceId, bool withBody) {
  HttpHeaders headers{{"Authorization", "Bearer " + token.trimmed().toUtf8()},
                      {"X-Device-ID", deviceId.toUtf8()},
                      {"Accept", "application/json"}};
  if (withBody) headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
  return headers;
}

std::optional<QUrl> callURL(const QString& base, const QString& path) {
  QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  return url;
}

// What a call makes of one server's answer: it takes it, asks the next server, or ends with it as the refusal.
enum class Verdict { take, tryNext, refuse };

// The first answer that decide takes or refuses, from the servers in turn; otherwise the last failure: a
// transport error, or the error record of the last answer passed over.
QCoro::Task<AccountResult<HttpAnswer>> sendToServers(AccountHttpClient http, QStringList bases, QString path,
                                                     QByteArray method, HttpHeaders headers, QByteArray body,
                                                     std::chrono::milliseconds timeout,
                                                     Verdict (*decide)(const HttpAnswer& answer)) {
  std::optional<AppError> last;
  for (const QString& base : bases) {
    const auto url = callURL(base, path);
    if (!url) continue;
    auto answer = co_await http.send(method, *url, headers, body, timeout);
    if (!answer) {
      last = std::move(answer.error());
      continue;
    }
    if (decide(*answer) == Verdict::tryNext) {
      last = authHttpError(answer->status, answer->body);
      continue;
    }
    co_return std::move(*answer);
  }
  co_return std::unexpected(last.value_or(AppError(UrlLoadingError{UrlErrorCode::cannotConnectToHost, QString()})));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }
Verdict takeSuccess(const HttpAnswer& answer) { return isSuccess(answer.status) ? Verdict::take : Verdict::tryNext; }


}  // namespace

bool isDeviceIdPathSegment(const QString& deviceId) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return uuid.match(deviceId).hasMatch();
}

AccountActions::AccountActions(bridge::ZVCoreService& service, AccountHttpClient http, QObject* parent)
    : QObject(parent),
      openURL([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      bringAppToFront(platform::bringAppToFront),
      service_(&service),
      http_(std::move(http)) {}

void AccountActions::sendRegisterVerificationCode() {
  bridge::ZVCoreService& s = *service_;
  if (s.signIn.isSendingRegisterCode.get() || s.signIn.registerCodeCooldown.get() != 0) return;
  const QString address = s.preferences.email.get().trimmed();
  if (!plausibleEmail(address)) {
    s.signIn.authError.set(texts::invalidEmail());
    return;
  }
  registerCodeTask_.cancel();
  s.signIn.isSendingRegisterCode.set(true);
  s.signIn.authError.set(std::nullopt);
  s.signIn.registerCodeNotice.set(std::nullopt);
  const QStringList bases = bridge::authBaseURLCandidates(s.preferences.serverURL.get());
  s.inbox.appendLog(Level::network, texts::logSendingRegisterCode(address));
  registerCodeTask_ = tasks_.spawn(this, &AccountActions::requestRegisterCode, bases, address);
}

QCoro::Task<> AccountActions::requestRegisterCode(support::TaskGuard<AccountActions> self, QStringList bases,
                                                  QString address) {
  // Arguments are made before the wait: g++ 12 cannot keep a literal's array inside an awaited expression.
  const AccountHttpClient http = self->http_;
  const QString path = QString::fromUtf8("/api/v1/auth/register/send-code");
  std::map<QString, QString> body;
  body[QString::fromUtf8("email")] = address;
  auto answer = co_await http.postAuthJSON<ServerSendRegisterCodeDTO>(bases, path, body, kSendCodeTimeout);
  if (!self || !self->service()) co_return;
  bridge::ZVCoreService& s = *self->service();
  self->registerCodeTask_ = {};
  s.signIn.isSendingRegisterCode.set(false);
  if (answer) {
    s.signIn.authError.set(std::nullopt);
    s.signIn.registerCodeNotice.set(texts::registerCodeSent(address));
    self->startRegisterCodeCooldown(
        static_cast<int>(std::clamp<std::int64_t>(answer->record.cooldown_secs, kMinimumCooldownSecs, INT32_MAX)));
    s.inbox.appendLog(Level::info, texts::logRegisterCodeSent(address));
    co_return;
  }
  if (const auto* refusal = std::get_if<AuthHttpError>(&answer.error());
      refusal && refusal->retryAfterSecs.value_or(0) > 0) {
    self->startRegisterCodeCooldown(*refusal->retryAfterSecs);
  }
  s.signIn.authError.set(friendlyUserError(answer.error()));
  s.inbox.appendLog(Level::error, texts::logRegisterCodeFailed(errorDescription(answer.error())));
}

void AccountActions::startRegisterCodeCooldown(int seconds) {
  registerCodeCooldownTask_.cancel();
  const int start = std::max(seconds, 0);
  service_->signIn.registerCodeCooldown.set(start);
  if (start < 1) return;
  registerCodeCooldownTask_ = tasks_.spawn(this, &AccountActions::runCooldown, start);
}

QCoro::Task<> AccountActions::runCooldown(support::TaskGuard<AccountActions> self, int seconds) {
  for (int remaining = seconds; remaining > 0; --remaining) {
    co_await self.sleep(1s);
    if (!self || !self->service()) co_return;
    self->service()->signIn.registerCodeCooldown.set(remaining - 1);
  }
}

void AccountActions::authenticate(bool isRegister, const QString& password, const QString& displayNameInput,
                                  const QString& verificationCode, const bridge::SavedPresenceSpec& presence) {
  bridge::ZVCoreService& s = *service_;
  if (!s.handle()) return;
  activeAuthTask_.cancel();
  dropAppleWebAuth();
  s.signIn.isBusyAuth.set(true);
  s.signIn.authError.set(std::nullopt);
  s.inbox.appendLog(Level::network, texts::logAuthStarted(isRegister, s.preferences.email.get()));
  const QString requestedServer = s.preferences.serverURL.get().trimmed();
  const QString address = s.preferences.email.get().trimmed();
  QString name = displayNameInput.trimmed();
  if (name.isEmpty()) name = presence.deviceName;
  std::map<QString, QString> body{{"email", address}, {"password", password}, {"device_id", s.hardwareDeviceUUID()}};
  if (isRegister) {
    body["display_name"] = name;
    body["verification_code"] = verificationCode.trimmed();
  }
  activeAuthTask_ = tasks_.spawn(this, &AccountActions::postEmailAuth, isRegister,
                                 bridge::authBaseURLCandidates(requestedServer), body, requestedServer, presence);
}

QCoro::Task<> AccountActions::postEmailAuth(support::TaskGuard<AccountActions> self, bool isRegister,
                                            QStringList bases, std::map<QString, QString> body,
                                            QString requestedServer, bridge::SavedPresenceSpec presence) {
  const AccountHttpClient http = self->http_;
  const QString loginPath = QString::fromUtf8("/api/v1/auth/login");
  const QString path = isRegister ? QString::fromUtf8("/api/v1/auth/register") : loginPath;
  auto answer = co_await http.postAuthJSON<ServerAuthResponseDTO>(bases, path, body, kSignInTimeout);
  if (!self || !self->service()) co_return;
  const auto* refusal = answer ? nullptr : std::get_if<AuthHttpError>(&answer.error());
  if (isRegister && refusal && refusal->status == 409) {
    // The address has an account: the same password may open it.
    std::map<QString, QString> login = body;
    login.erase(QString::fromUtf8("display_name"));
    login.erase(QString::fromUtf8("verification_code"));
    answer = co_await http.postAuthJSON<ServerAuthResponseDTO>(bases, loginPath, login, kSignInTimeout);
    if (!self || !self->service()) co_return;
    if (answer) {
      self->service()->inbox.appendLog(Level::info, texts::logRegisteredAddressSignedIn());
    } else {
      answer = std::unexpected(AppError(AuthHttpError{409, texts::addressAlreadyRegistered(), std::nullopt}));
    }
  }
  self->activeAuthTask_ = {};
  if (answer) {
    self->completeSignIn(answer->record, answer->base, requestedServer, presence);
    co_return;
  }
  bridge::ZVCoreService& s = *self->service();
  s.signIn.isBusyAuth.set(false);
  s.signIn.authError.set(friendlyUserError(answer.error()));
  s.inbox.appendLog(Level::error, texts::logAuthFailed(errorDescription(answer.error())));
}

void AccountActions::resetAuthState() {
  support::cancelAndClear(activeAuthTask_);
  support::cancelAndClear(registerCodeTask_);
  dropAppleWebAuth();
  bridge::ZVCoreService& s = *service_;
  s.signIn.isBusyAuth.set(false);
  s.signIn.isSendingRegisterCode.set(false);
  s.signIn.authError.set(std::nullopt);
  s.signIn.registerCodeNotice.set(std::nullopt);
  s.inbox.appendLog(Level::info, texts::logAuthReset());
}

void AccountActions::completeSignIn(const ServerAuthResponseDTO& auth, const QString& base,
                                    const QString& requestedServer, const bridge::SavedPresenceSpec& presence) {
  dropAppleWebAuth();
  bridge::ZVCoreService& s = *service_;
  s.signIn.isBusyAuth.set(false);
  s.signIn.authError.set(std::nullopt);
  s.signIn.registerCodeNotice.set(std::nullopt);
  support::cancelAndClear(registerCodeCooldownTask_);
  s.signIn.registerCodeCooldown.set(0);
  if (base != normalisedServer(requestedServer)) {
    s.inbox.appendLog(Level::warn, texts::logFallbackServerUsed());
  }
  s.applyDeviceIdentity(auth.device_id.value_or(QString()), true);
  s.preferences.email.set(auth.email);
  s.preferences.displayName.set(auth.display_name);
  s.setJwtToken(auth.access_token);
  s.inbox.appendLog(Level::info, texts::logSignedIn(auth.display_name, auth.email));
  startPresence(s, presence);
  if (bringAppToFront) bringAppToFront();
}

QCoro::Task<> AccountActions::postLogout(AccountHttpClient http, QStringList bases, QString token, QString deviceId) {
  const QString path = QString::fromUtf8("/api/v1/auth/logout");
  const QByteArray method("POST");
  co_await sendToServers(http, bases, path, method, authorizedHeaders(token, deviceId, false), QByteArray(),
                         kLogoutTimeout, [](const HttpAnswer& a) {
                           return isSuccess(a.status) || a.status == 401 ? Verdict::take : Verdict::tryNext;
                         });
}

QCoro::Task<> AccountActions::postAnalyticsEvent(AccountHttpClient http, QStringList bases, QString token,
                                                 QString deviceId, QString kind, QByteArray payloadJson) {
  if (token.trimmed().isEmpty()) co_return;
  const QString path = QString::fromUtf8("/api/v1/analytics/") + kind;
  const QByteArray method("POST");
  co_await sendToServers(http, bases, path, method, authorizedHeaders(token, deviceId, !payloadJson.isNull()),
                         payloadJson, kAnalyticsTimeout,
                         [](const HttpAnswer& a) { return a.status < 500 ? Verdict::take : Verdict::tryNext; });
}

QCoro::Task<AccountResult<void>> AccountActions::renameRemoteDevice(const QString& deviceId,
                                                                    const QString& newName) {
  bridge::ZVCoreService& s = *service_;
  const QString name = newName.trimmed();
  const auto& aliases = s.directory.deviceAliases().get();
  const auto alias = aliases.find(deviceId);
  const auto& list = s.directory.devices.get();
  const auto listed = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == deviceId; });
  PreviousName previous{alias == aliases.end() ? QString() : alias->second,
                        listed == list.end() ? std::nullopt : std::optional<QString>(listed->device_name),
                        ++renameAttempts_[deviceId]};
  // An id that is no UUID names no device: it changes nothing here and is refused below.
  if (isDeviceIdPathSegment(deviceId)) s.setAlias(name, deviceId);
  if (!name.isEmpty()) setListedName(deviceId, name);
  return runRename(this, http_, bridge::authBaseURLCandidates(s.preferences.serverURL.get()),
                   s.jwtToken().get().trimmed(), s.localDeviceUUID(), deviceId, name, std::move(previous));
}

void AccountActions::setListedName(const QString& deviceId, const QString& name) {
  service_->directory.devices.update([&](std::vector<bridge::RemoteDeviceModel>& list) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == deviceId; });
    if (it != list.end()) it->device_name = name;
  });
}

QCoro::Task<AccountResult<void>> AccountActions::runRename(QPointer<AccountActions> self, AccountHttpClient http,
                                                           QStringList bases, QString token, QString localId,
                                                           QString deviceId, QString name, PreviousName previous) {
  if (!isDeviceIdPathSegment(deviceId)) co_return std::unexpected(AppError(DescribedError{texts::badDeviceId()}));
  if (token.isEmpty()) co_return AccountResult<void>();
  const QByteArray body = support::json::serialize(boost::json::object{{"device_name", support::json::toJsonString(name)}});
  const QString path = QString::fromUtf8("/api/v1/devices/") + deviceId;
  const QByteArray method("PATCH");
  auto answer = co_await sendToServers(http, bases, path, method, authorizedHeaders(token, localId, true), body,
                                       kDeviceCallTimeout, takeSuccess);
  const bool newest = self && self->service() && self->renameAttempts_[deviceId] == previous.attempt;
  if (!answer) {
    // The server kept the old name: so does this machine, unless a newer rename of the device has followed.
    if (newest) {
      self->service()->setAlias(previous.alias, deviceId);
      if (previous.listedName) self->setListedName(deviceId, *previous.listedName);
    }
    co_return std::unexpected(std::move(answer.error()));
  }
  const auto renamed = support::json::decode<bridge::RemoteDeviceModel>(answer->body);
  if (renamed && newest) self->setListedName(deviceId, renamed->device_name);
  co_return AccountResult<void>();
}

QCoro::Task<DeviceManagementResult> AccountActions::deleteRemoteDevice(const QString& deviceId) {
  bridge::ZVCoreService& s = *service_;
  const QString token = s.jwtToken().get().trimmed();
  const auto& list = s.directory.devices.get();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == deviceId; });
  const QString label = it != list.end() ? s.displayTitle(*it) : deviceId;
  return runDelete(this, http_, bridge::authBaseURLCandidates(s.preferences.serverURL.get()), token,
                   s.localDeviceUUID(), deviceId, label);
}

QCoro::Task<DeviceManagementResult> AccountActions::runDelete(QPointer<AccountActions> self, AccountHttpClient http,
                                                              QStringList bases, QString token, QString localId,
                                                              QString deviceId, QString label) {
  using Failure = std::variant<ServerRefusal, AppError>;
  if (token.isEmpty()) {
    co_return std::unexpected(Failure(ServerRefusal{401, texts::signInNoLongerValid()}));
  }
  if (!isDeviceIdPathSegment(deviceId)) co_return std::unexpected(Failure(AppError(DescribedError{texts::badDeviceId()})));
  const QString path = QString::fromUtf8("/api/v1/devices/") + deviceId;
  const QByteArray method("DELETE");
  auto answer = co_await sendToServers(http, bases, path, method, authorizedHeaders(token, localId, false),
                                       QByteArray(), kDeviceCallTimeout, [](const HttpAnswer&) { return Verdict::take; });
  if (!answer) co_return std::unexpected(Failure(std::move(answer.error())));
  if (isSuccess(answer->status) || answer->status == 404) {
    if (self && self->service()) self->forgetRemovedDevice(deviceId, label);
    co_return DeviceManagementResult();
  }
  const auto record = support::json::decode<ServerErrorDTO>(answer->body);
  QString message = record && record->error ? *record->error : texts::deleteDeviceFailed(answer->status);
  co_return std::unexpected(Failure(ServerRefusal{answer->status, std::move(message)}));
}

void AccountActions::forgetRemovedDevice(const QString& deviceId, const QString& label) {
  bridge::ZVCoreService& s = *service_;
  s.forgetPinnedPeer(deviceId);
  s.directory.devices.update([&](std::vector<bridge::RemoteDeviceModel>& list) {
    std::erase_if(list, [&](const auto& d) { return d.device_id == deviceId; });
  });
  s.setAlias(QString(), deviceId);
  s.directory.deviceSnapshots.update([&](std::map<QString, QByteArray>& pictures) { pictures.erase(deviceId); });
  s.inbox.appendLog(Level::info, texts::logDeviceRemoved(deviceId));
  s.inbox.pushNotification(texts::deviceRemovedTitle(), texts::deviceRemovedBody(label));
}

QCoro::Task<voice::VoiceSyncOutcome> AccountActions::saveAndSyncVoiceSettings(
    const std::optional<QString>& newAPIKey, bool clearKey, const QString& endpoint, const QString& model) {
  using voice::VoiceSyncOutcome;
  bridge::ZVCoreService& s = *service_;
  voice::ZVQwenVoiceVault vault(s.credentials(), s.settings());
  const QString typedKey = newAPIKey.value_or(QString()).trimmed();
  if (clearKey) {
    vault.deleteAPIKey();
  } else if (!typedKey.isEmpty()) {
    if (auto stored = vault.saveAPIKey(typedKey); !stored) {
      return ready(VoiceSyncOutcome::failedWith(voice::errorDescription(stored.error(), QString())));
    }
  }
  vault.setCustomEndpoint(endpoint);
  vault.setCustomModel(model);
  const auto key = vault.readAPIKey();
  s.signIn.hasConfiguredVoiceKey.set(key.has_value());

  const QString token = s.jwtToken().get().trimmed();
  if (token.isEmpty()) return ready(VoiceSyncOutcome::savedHere(true));
  ServerUpdateVoiceSettingsDTO record;
  if (!clearKey) record.api_key = typedKey.isEmpty() ? key : std::optional<QString>(typedKey);
  record.clear_key = clearKey;
  record.endpoint = endpoint.trimmed();
  record.model = model.trimmed();
  return runVoiceUpload(this, http_, bridge::authBaseURLCandidates(s.preferences.serverURL.get()), token,
                        s.localDeviceUUID(), support::json::serialize(record.toJson()), clearKey);
}

QCoro::Task<voice::VoiceSyncOutcome> AccountActions::runVoiceUpload(QPointer<AccountActions> self,
                                                                    AccountHttpClient http, QStringList bases,
                                                                    QString token, QString localId, QByteArray body,
                                                                    bool clearKey) {
  using voice::VoiceSyncOutcome;
  const QString path = QString::fromUtf8("/api/v1/user/voice-settings");
  const QByteArray method("PUT");
  // A refusal with an error record is the server's word; one without may be a proxy's, and the next server is
  // asked.
  auto answer = co_await sendToServers(http, bases, path, method, authorizedHeaders(token, localId, true), body,
                                       kVoiceUploadTimeout, [](const HttpAnswer& a) {
                                         if (isSuccess(a.status)) return Verdict::take;
                                         const auto record = support::json::decode<ServerErrorDTO>(a.body);
                                         return record && record->error ? Verdict::refuse : Verdict::tryNext;
                                       });
  // No server gave an answer of its own: what was stored here stays, and nobody else was told.
  if (!answer) co_return VoiceSyncOutcome::savedHere(false);
  if (!isSuccess(answer->status)) {
    co_return VoiceSyncOutcome::failedWith(*support::json::decode<ServerErrorDTO>(answer->body)->error);
  }
  // Every base is one server address; the client reaches a plain http one only on this machine's loopback.
  const bool encrypted = bases.front().startsWith(u"https://", Qt::CaseInsensitive);
  if (!self || !self->service()) co_return VoiceSyncOutcome::syncedOver(encrypted);
  bridge::ZVCoreService& s = *self->service();
  s.inbox.appendLog(Level::info, voice::texts::syncLogLine(clearKey, encrypted));
  for (const auto& device : s.directory.devices.get()) {
    if (device.online && device.device_id != s.localDeviceUUID()) {
      s.notifyPeer(device.device_id, peer_rpc::methods::settingsVoiceUpdated, peer_rpc::NoParams{});
    }
  }
  co_return VoiceSyncOutcome::syncedOver(encrypted);
}

}  // namespace zv::app::account
