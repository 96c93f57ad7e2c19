#pragma once
// The account server's HTTP client: one request at a time through QtNetwork, with Qt's TLS over the system trust
// store (plus the certificates a test hands in), and the sign-in call, which tries each base address in turn.
//
// Plain http is refused unless it goes to this machine's loopback: a token or a password never crosses a network
// in the clear. Main thread; every request lives in the coroutine that waits for it, not in this object, which
// may go away meanwhile.
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "app/account/app_error.hpp"
#include "app/support/json.hpp"

namespace zv::app::account {

template <class T>
using AccountResult = std::expected<T, AppError>;

// What the server answered: the HTTP status and the body.
struct HttpAnswer {
  int status = 0;
  QByteArray body;
};

// A decoded answer of a sign-in call, and the base address that gave it.
template <class T>
struct AuthAnswer {
  T record;
  QString base;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The network access and TLS settings that every request of one client shares.
struct HttpTransport;

// The words of a failure, as logs show them.
QString errorDescription(const AppError& error);
// The refusal of a call: the error body's `error` (verbatim) or the body as UTF-8 text ("HTTP <status>" when it is
// not), with the body's `retry_after_secs`.
AuthHttpError authHttpError(int status, const QByteArray& body);
// http to a loopback address ("localhost", 127.0.0.0/8, ::1), or https anywhere.
bool isAllowedServerURL(const QUrl& url);

class AccountHttpClient {
 public:
  // extraCAs are trusted beside the system's store: a test's own CA (support::loadCertificates reads one).
  explicit AccountHttpClient(const QList<QSslCertificate>& extraCAs = {});
  // The TLS settings of every request, for the other connections to the same server (the signaling socket).
  const QSslConfiguration& tlsConfiguration() const;

  // One request. Any HTTP answer is a success here; a failed transfer, a time-out or a refused address is not.
  QCoro::Task<AccountResult<HttpAnswer>> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                              std::chrono::milliseconds timeout) const;

  // POSTs the flat JSON object body to base + path for each base in turn: a transfer failure or an answer that
  // does not decode as T tries the next base; any non-2xx answer ends the call with its refusal at once.
  template <class T>
  QCoro::Task<AccountResult<AuthAnswer<T>>> postAuthJSON(QStringList bases, QString path,
                                                         std::map<QString, QString> body,
                                                         double timeoutSeconds) const {
    return decodeAnswer<T>(postAuthJSONBody(std::move(bases), std::move(path), std::move(body), timeoutSeconds,
                                            [](const QByteArray& b) { return support::json::decode<T>(b).has_value(); }));
  }

 private:
  using Accepts = bool (*)(const QByteArray&);
  QCoro::Task<AccountResult<AuthAnswer<QByteArray>>> postAuthJSONBody(QStringList bases, QString path,
                                                                      std::map<QString, QString> body,
                                                                      double timeoutSeconds, Accepts accepts) const;
  template <class T>
  static QCoro::Task<AccountResult<AuthAnswer<T>>> decodeAnswer(QCoro::Task<AccountResult<AuthAnswer<QByteArray>>> raw) {
    auto answer = co_await std::move(raw);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return AuthAnswer<T>{*support::json::decode<T>(answer->record), std::move(answer->base)};
  }

  std::shared_ptr<HttpTransport> transport_;
};

// Aborts every request still running (its call ends as cancelled) and refuses new ones on every client made so
// far. Runs as the application object ends, so that no network manager's thread outlives it into the process's
// exit.
void endHttpTransports();

}  // namespace zv::app::account
