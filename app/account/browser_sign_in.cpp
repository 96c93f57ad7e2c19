// The browser sign-in of the account actions: the web session start, the page opened in the browser, the poll
// loop, the callback address with its state check and de-duplication, and the code exchange.
#include <QElapsedTimer>
#include <QUrlQuery>

#include "app/account/account_actions.hpp"
#include "app/account/account_texts.hpp"
#include "app/account/user_error_texts.hpp"
#include "app/bridge/server_address.hpp"

namespace zv::app::account {
namespace {

using Level = bridge::ZVDebugLogEntry::Level;
using namespace std::chrono_literals;

constexpr double kInitTimeout = 10;
constexpr double kPollTimeout = 25;
constexpr double kExchangeTimeout = 10;
constexpr int kMaxPollRounds = 24;
constexpr int kMaxPollFailuresInARow = 5;
constexpr auto kPollPause = 500ms;
constexpr auto kPollFailurePause = 1500ms;
// A server that answers "pending" at once is not asked more often than this.
constexpr auto kMinPollSpacing = 1000ms;
constexpr auto kSameCallbackWindow = 10s;

bool isUserCancel(const QString& code) { return code == u"user_cancelled_authorize" || code == u"cancelled"; }

// The sign-in page may be opened only on the server that started the attempt, and only over https (http to
// this machine).
bool isTrustedAuthorizeURL(const QUrl& url, const QString& base) {
  return url.isValid() && isAllowedServerURL(url) && !url.host().isEmpty() &&
         url.host().compare(QUrl(base).host(), Qt::CaseInsensitive) == 0;
}

bool isAppleCallback(const QUrl& url) {
  return url.scheme().toLower() == u"zvremote" && url.host().toLower() == u"auth" &&
         url.path().toLower().startsWith(u"/apple");
}

}  // namespace

void AccountActions::dropAppleWebAuth() {
  support::cancelAndClear(appleWebPollTask_);
  pendingAppleWebAuth_.reset();
}

void AccountActions::failAppleWebAuth(const std::optional<QString>& userText, Level level, const QString& logLine) {
  bridge::ZVCoreService& s = *service_;
  pendingAppleWebAuth_.reset();
  s.signIn.isBusyAuth.set(false);
  if (userText) s.signIn.authError.set(*userText);
  if (!logLine.isEmpty()) s.inbox.appendLog(level, logLine);
}

void AccountActions::authenticateWithAppleWeb(const bridge::SavedPresenceSpec& presence) {
  bridge::ZVCoreService& s = *service_;
  if (!s.handle()) return;
  const QString requestedServer = s.preferences.serverURL.get().trimmed();
  support::cancelAndClear(activeAuthTask_);
  support::cancelAndClear(appleWebPollTask_);
  const QString state = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
  pendingAppleWebAuth_ = PendingAppleWebAuthContext{QUuid::createUuid(), state, requestedServer,
                                                    bridge::authBaseURLCandidates(requestedServer),
                                                    s.hardwareDeviceUUID(), presence};
  s.signIn.isBusyAuth.set(true);
  s.signIn.authError.set(std::nullopt);
  s.inbox.appendLog(Level::network, texts::logBrowserPreparing());
  activeAuthTask_ = tasks_.spawn(this, &AccountActions::initAppleWebAuth, *pendingAppleWebAuth_);
}

QCoro::Task<> AccountActions::initAppleWebAuth(support::TaskGuard<AccountActions> self,
                                               PendingAppleWebAuthContext attempt) {
  const AccountHttpClient http = self->http_;
  const QString path = QString::fromUtf8("/api/v1/auth/apple/web/init");
  std::map<QString, QString> body{{QString::fromUtf8("device_id"), attempt.localDevId},
                                  {QString::fromUtf8("state"), attempt.state}};
  auto answer = co_await http.postAuthJSON<ServerAppleWebInitDTO>(attempt.bases, path, body, kInitTimeout);
  if (!self || !self->isCurrentAppleAttempt(attempt.id)) co_return;
  if (!answer) {
    self->activeAuthTask_ = {};
    self->failAppleWebAuth(friendlyUserError(answer.error()), Level::error,
                           texts::logBrowserInitFailed(errorDescription(answer.error())));
    co_return;
  }
  const QUrl page(answer->record.authorize_url, QUrl::StrictMode);
  if (!isTrustedAuthorizeURL(page, answer->base)) {
    self->failAppleWebAuth(texts::browserAuthorizeAddressInvalid(), Level::error,
                           texts::logBrowserAuthorizeAddressInvalid());
    co_return;
  }
  bridge::ZVCoreService& s = *self->service();
  s.inbox.appendLog(Level::network, texts::logBrowserOpening());
  self->appleWebPollTask_.cancel();
  self->appleWebPollTask_ = self->tasks_.spawn(self.get(), &AccountActions::pollAppleWebAuth, attempt,
                                               answer->record.poll_token, answer->base);
  if (!self->openURL || !self->openURL(page)) {
    support::cancelAndClear(self->appleWebPollTask_);
    self->failAppleWebAuth(texts::browserNotOpened(), Level::error, texts::logBrowserOpenFailed());
  }
}

QCoro::Task<> AccountActions::pollAppleWebAuth(support::TaskGuard<AccountActions> self,
                                               PendingAppleWebAuthContext attempt, QString pollToken, QString base) {
  const auto guardHolds = [&] {
    return self && self->service() && self->service()->jwtToken().get().isEmpty() &&
           self->isCurrentAppleAttempt(attempt.id);
  };
  const AccountHttpClient http = self->http_;
  const QString path = QString::fromUtf8("/api/v1/auth/apple/web/poll");
  const QStringList bases{base};
  std::map<QString, QString> body{{QString::fromUtf8("poll_token"), pollToken},
                                  {QString::fromUtf8("device_id"), attempt.localDevId}};
  int failures = 0;
  for (int round = 0; round < kMaxPollRounds; ++round) {
    if (!guardHolds()) co_return;
    QElapsedTimer took;
    took.start();
    auto answer = co_await http.postAuthJSON<ServerAppleWebPollDTO>(bases, path, body, kPollTimeout);
    if (answer) {
      if (!guardHolds()) co_return;
      const ServerAppleWebPollDTO& poll = answer->record;
      if (poll.status == u"completed") {
        self->pendingAppleWebAuth_.reset();
        if (!poll.auth) {
          self->failAppleWebAuth(texts::browserCredentialMissing(), Level::info, QString());
          co_return;
        }
        self->service()->inbox.appendLog(Level::info, texts::logBrowserSignedIn());
        self->appleWebPollTask_ = {};
        self->completeSignIn(*poll.auth, base, attempt.requestedServer, attempt.presence);
        co_return;
      }
      if (poll.status == u"failed") {
        if (self->bringAppToFront) self->bringAppToFront();
        const QString code = poll.error_code.value_or(QString::fromUtf8("failed"));
        if (isUserCancel(code)) {
          self->failAppleWebAuth(std::nullopt, Level::info, texts::logBrowserCancelled());
        } else {
          self->failAppleWebAuth(appleAuthErrorMessage(code), Level::warn, texts::logBrowserFailed(code));
        }
        co_return;
      }
      if (poll.status == u"expired") {
        self->failAppleWebAuth(texts::browserSignInTimedOut(), Level::warn, texts::logBrowserExpired());
        co_return;
      }
      failures = 0;
      auto pause = poll.status == u"pending" ? 0ms : kPollPause;
      pause = std::max(pause, kMinPollSpacing - std::chrono::milliseconds(took.elapsed()));
      if (pause > 0ms) co_await self.sleep(pause);
      continue;
    }
    const auto* refusal = std::get_if<AuthHttpError>(&answer.error());
    if (refusal && refusal->status >= 400 && refusal->status <= 499) {
      if (guardHolds()) {
        self->failAppleWebAuth(friendlyUserError(answer.error()), Level::warn,
                               texts::logBrowserPollRefused(refusal->status, errorDescription(answer.error())));
      }
      co_return;
    }
    if (!guardHolds()) co_return;
    if (failures >= kMaxPollFailuresInARow) {
      self->failAppleWebAuth(friendlyUserError(answer.error()), Level::error,
                             texts::logBrowserPollNetworkFailed(errorDescription(answer.error())));
      co_return;
    }
    co_await self.sleep(kPollFailurePause);
    ++failures;
  }
  if (!guardHolds()) co_return;
  self->appleWebPollTask_ = {};
  self->failAppleWebAuth(texts::browserSignInTimedOut(), Level::info, QString());
}

void AccountActions::handleIncomingAppleAuthURL(const QUrl& url) {
  if (!isAppleCallback(url)) return;
  if (bringAppToFront) bringAppToFront();
  bridge::ZVCoreService& s = *service_;
  if (!s.jwtToken().get().isEmpty()) return;
  const QString text = url.toString(QUrl::FullyEncoded);
  const auto now = std::chrono::steady_clock::now();
  if (lastHandledAppleAuthURL_ && lastHandledAppleAuthURL_->first == text &&
      now - lastHandledAppleAuthURL_->second < kSameCallbackWindow) {
    return;
  }
  // Only the attempt this application started may be completed, and only by the page it opened: the state value
  // it gave that page must come back. A foreign callback leaves the attempt under way alone.
  const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  if (!pendingAppleWebAuth_ || state.isEmpty() || state != pendingAppleWebAuth_->state) {
    s.inbox.appendLog(Level::warn, texts::logBrowserForeignCallback());
    return;
  }
  lastHandledAppleAuthURL_.emplace(text, now);
  support::cancelAndClear(appleWebPollTask_);
  const PendingAppleWebAuthContext attempt = *pendingAppleWebAuth_;
  pendingAppleWebAuth_.reset();
  completeAppleCallback(url, attempt);
}

void AccountActions::completeAppleCallback(const QUrl& url, const PendingAppleWebAuthContext& attempt) {
  bridge::ZVCoreService& s = *service_;
  if (!url.isValid()) {
    failAppleWebAuth(texts::browserCallbackInvalid(), Level::error, texts::logBrowserCallbackInvalid());
    return;
  }
  const QUrlQuery query(url);
  const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
  if (!error.isEmpty()) {
    if (isUserCancel(error)) {
      failAppleWebAuth(std::nullopt, Level::info, texts::logBrowserCancelled());
    } else {
      failAppleWebAuth(appleAuthErrorMessage(error), Level::warn, texts::logBrowserCallbackError(error));
    }
    return;
  }
  const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) {
    failAppleWebAuth(texts::browserCredentialMissing(), Level::error, texts::logBrowserCallbackWithoutCode());
    return;
  }
  s.signIn.isBusyAuth.set(true);
  s.signIn.authError.set(std::nullopt);
  s.inbox.appendLog(Level::network, texts::logBrowserTicketReceived());
  activeAuthTask_.cancel();
  activeAuthTask_ = tasks_.spawn(this, &AccountActions::exchangeAppleAuthCode, code, attempt);
}

QCoro::Task<> AccountActions::exchangeAppleAuthCode(support::TaskGuard<AccountActions> self, QString code,
                                                    PendingAppleWebAuthContext attempt) {
  const AccountHttpClient http = self->http_;
  const QString path = QString::fromUtf8("/api/v1/auth/apple/exchange");
  std::map<QString, QString> body{{QString::fromUtf8("code"), code},
                                  {QString::fromUtf8("device_id"), attempt.localDevId}};
  auto answer = co_await http.postAuthJSON<ServerAuthResponseDTO>(attempt.bases, path, body, kExchangeTimeout);
  if (!self || !self->service()) co_return;
  self->activeAuthTask_ = {};
  if (answer) {
    self->completeSignIn(answer->record, answer->base, attempt.requestedServer, attempt.presence);
    co_return;
  }
  self->failAppleWebAuth(friendlyUserError(answer.error()), Level::error,
                         texts::logBrowserExchangeFailed(errorDescription(answer.error())));
}

}  // namespace zv::app::account
