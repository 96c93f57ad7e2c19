#pragma once
// The account actions of the sign-in panel and the device inspector: a registration code with its cooldown,
// registration and login by e-mail (a registration of a known address turns into a login), the reset of a stuck
// sign-in, the completion every sign-in shares, and renaming and removing devices of the account.
//
// Main thread. Every network step runs in a task this object owns; the task holds the service weakly and checks
// after each wait that it was neither cancelled nor outlived before it writes any state.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/account/account_http.hpp"
#include "app/account/server_records.hpp"
#include "app/bridge/core_service.hpp"
#include "app/support/task.hpp"
#include "app/voice/voice_sync.hpp"

namespace zv::app::account {

// A refusal of a device removal ("ZVDeviceMgmt") or of the voice settings ("ZVVoiceSync"): the status (401 for a
// removal without a token, 0 for an answer that was not HTTP) and the text shown.
struct ServerRefusal {
  int status = 0;
  QString message;
};
using DeviceManagementResult = std::expected<void, std::variant<ServerRefusal, AppError>>;

class AccountActions : public QObject {
  Q_OBJECT

 public:
  AccountActions(bridge::ZVCoreService& service, AccountHttpClient http, QObject* parent = nullptr);

  // Sends a registration code to the service's e-mail address, unless one is being sent or the cooldown runs.
  void sendRegisterVerificationCode();
  // Registration (isRegister) or login with the service's e-mail address; presence carries this device's
  // description into the presence loop that follows.
  void authenticate(bool isRegister, const QString& password, const QString& displayNameInput,
                    const QString& verificationCode, const bridge::SavedPresenceSpec& presence);
  // Abandons every running sign-in step; a running cooldown goes on.
  void resetAuthState();
  // Starts or restarts the countdown of registerCodeCooldown, one step a second.
  void startRegisterCodeCooldown(int seconds);
  // Installs the signed-in session and restarts presence.
  void completeSignIn(const ServerAuthResponseDTO& auth, const QString& base, const QString& requestedServer,
                      const bridge::SavedPresenceSpec& presence);

  // Renames locally at once (the alias, and the listed name), then on the server. An error when the server could
  // not be told, and then the old alias and name come back unless a newer rename followed; signed out, the rename
  // stays local and is no error.
  QCoro::Task<AccountResult<void>> renameRemoteDevice(const QString& deviceId, const QString& newName);
  // Removes a device from the account; on the server's success (or 404: already gone) everything kept about it
  // here is forgotten.
  QCoro::Task<DeviceManagementResult> deleteRemoteDevice(const QString& deviceId);
  // Stores the speech settings here (a new key, or the stored one kept when newAPIKey is empty; clearKey removes
  // it) and uploads them to the account, then tells the account's other online devices. Synced when a server
  // took them; saved here only when signed out or when no server gave an answer of its own; failed when the key
  // could not be stored (nothing else changes then) or a server refused the upload.
  QCoro::Task<voice::VoiceSyncOutcome> saveAndSyncVoiceSettings(const std::optional<QString>& newAPIKey, bool clearKey,
                                                        const QString& endpoint, const QString& model);
  // Posts one usage event ("session" with the core's record, "activity" without a body) to the first base that
  // answers below 500. Best effort: nothing is sent signed out, and the outcome is dropped.
  static QCoro::Task<> postAnalyticsEvent(AccountHttpClient http, QStringList bases, QString token, QString deviceId,
                                          QString kind, QByteArray payloadJson);
  // Tells the server this device signs out. Best effort: the outcome is dropped.
  static QCoro::Task<> postLogout(AccountHttpClient http, QStringList bases, QString token, QString deviceId);

  // The browser sign-in: the server's sign-in page opens in the browser, and the outcome comes by polling the
  // server or by the callback address that the page opens into the application, whichever is first.
  void authenticateWithAppleWeb(const bridge::SavedPresenceSpec& presence);
  // Every URL the system opens for the application (the shell connects platform::UrlRelay::urlReceived here).
  // Only the sign-in callback is taken, and only when it carries the state value of the attempt under way.
  void handleIncomingAppleAuthURL(const QUrl& url);
  // Opens the sign-in page (the desktop's browser unless a test replaces it); false when it could not.
  std::function<bool(const QUrl&)> openURL;
  // Shows the application's main window (platform::bringAppToFront unless a test replaces it).
  std::function<void()> bringAppToFront;

  const support::TaskHandle& activeAuthTask() const { return activeAuthTask_; }
  const support::TaskHandle& appleWebPollTask() const { return appleWebPollTask_; }
  // The state value the callback of the attempt under way must carry; empty without one.
  QString pendingAppleWebAuthState() const { return pendingAppleWebAuth_ ? pendingAppleWebAuth_->state : QString(); }

 private:
  static QCoro::Task<> requestRegisterCode(support::TaskGuard<AccountActions> self, QStringList bases,
                                           QString address);
  static QCoro::Task<> postEmailAuth(support::TaskGuard<AccountActions> self, bool isRegister, QStringList bases,
                                     std::map<QString, QString> body, QString requestedServer,
                                     bridge::SavedPresenceSpec presence);
  static QCoro::Task<> runCooldown(support::TaskGuard<AccountActions> self, int seconds);
  // What a rename replaced here, and the rename's number among those of its device.
  struct PreviousName {
    QString alias;
    std::optional<QString> listedName;
    std::uint64_t attempt = 0;
  };
  static QCoro::Task<AccountResult<void>> runRename(QPointer<AccountActions> self, AccountHttpClient http,
                                                    QStringList bases, QString token, QString localId,
                                                    QString deviceId, QString name, PreviousName previous);
  void setListedName(const QString& deviceId, const QString& name);
  static QCoro::Task<DeviceManagementResult> runDelete(QPointer<AccountActions> self, AccountHttpClient http,
                                                       QStringList bases, QString token, QString localId,
                                                       QString deviceId, QString label);
  void forgetRemovedDevice(const QString& deviceId, const QString& label);
  static QCoro::Task<voice::VoiceSyncOutcome> runVoiceUpload(QPointer<AccountActions> self, AccountHttpClient http,
                                                     QStringList bases, QString token, QString localId,
                                                     QByteArray body, bool clearKey);
  // One browser sign-in attempt.
  struct PendingAppleWebAuthContext {
    QUuid id;
    QString state;  // random; the callback must carry it back
    QString requestedServer;
    QStringList bases;
    QString localDevId;
    bridge::SavedPresenceSpec presence;
  };
  bool isCurrentAppleAttempt(const QUuid& id) const { return pendingAppleWebAuth_ && pendingAppleWebAuth_->id == id; }
  // Stops the poll and forgets the attempt.
  void dropAppleWebAuth();
  // Ends the attempt with a failure shown to the user (and a log line unless empty).
  void failAppleWebAuth(const std::optional<QString>& userText, bridge::ZVDebugLogEntry::Level level,
                        const QString& logLine);
  static QCoro::Task<> initAppleWebAuth(support::TaskGuard<AccountActions> self, PendingAppleWebAuthContext attempt);
  static QCoro::Task<> pollAppleWebAuth(support::TaskGuard<AccountActions> self, PendingAppleWebAuthContext attempt,
                                        QString pollToken, QString base);
  static QCoro::Task<> exchangeAppleAuthCode(support::TaskGuard<AccountActions> self, QString code,
                                             PendingAppleWebAuthContext attempt);
  void completeAppleCallback(const QUrl& url, const PendingAppleWebAuthContext& attempt);

  // The signed-in service, or none (then the task ends).
  bridge::ZVCoreService* service() const { return service_.data(); }

  QPointer<bridge::ZVCoreService> service_;
  AccountHttpClient http_;
  support::TaskSet tasks_;
  support::TaskHandle activeAuthTask_;
  support::TaskHandle registerCodeTask_;
  support::TaskHandle registerCodeCooldownTask_;
  support::TaskHandle appleWebPollTask_;
  std::optional<PendingAppleWebAuthContext> pendingAppleWebAuth_;
  std::map<QString, std::uint64_t> renameAttempts_;
  std::optional<std::pair<QString, std::chrono::steady_clock::time_point>> lastHandledAppleAuthURL_;
};

// A device id fit for a REST path: UUID text (any letter case), nothing else.
bool isDeviceIdPathSegment(const QString& deviceId);

}  // namespace zv::app::account
