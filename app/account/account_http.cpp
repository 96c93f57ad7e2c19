#include "app/account/account_http.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include "app/account/account_texts.hpp"
#include "app/account/server_records.hpp"
#include "app/support/tls_settings.hpp"

namespace zv::app::account {
namespace {

// Account-server answers are small records: a larger one is refused rather than held in memory.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

// Ends a reply that is still running without resuming its waiter: the coroutine that owned it is gone.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
  }
};

std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

struct HttpTransport {
  explicit HttpTransport(const QList<QSslCertificate>& extraCAs) : tls(support::tlsConfiguration(extraCAs)) {}

  QSslConfiguration tls;
  QNetworkAccessManager manager;
  bool ended = false;  // endHttpTransports() ran: nothing more is sent
};

namespace {

// Every transport of the process, so that the application's end can end their requests.
std::mutex transportsMutex;
std::vector<std::weak_ptr<HttpTransport>> transports;
bool endRegistered = false;

void keepTransport(const std::shared_ptr<HttpTransport>& transport) {
  const std::scoped_lock lock(transportsMutex);
  std::erase_if(transports, [](const auto& t) { return t.expired(); });
  transports.push_back(transport);
  if (!std::exchange(endRegistered, true)) qAddPostRoutine(&endHttpTransports);
}

}  // namespace

void endHttpTransports() {
  std::vector<std::shared_ptr<HttpTransport>> live;
  {
    const std::scoped_lock lock(transportsMutex);
    for (const auto& t : std::exchange(transports, {})) {
      if (auto strong = t.lock()) live.push_back(std::move(strong));
    }
    endRegistered = false;
  }
  // An abort resumes its waiter at once; the waiters refuse to send again and end, dropping their transports,
  // whose managers then go here, outside any reply's signal.
  for (const auto& transport : live) {
    transport->ended = true;
    for (QNetworkReply* reply : transport->manager.findChildren<QNetworkReply*>()) reply->abort();
  }
}

QString errorDescription(const AppError& error) {
  if (const auto* http = std::get_if<AuthHttpError>(&error)) return http->message;
  if (const auto* transfer = std::get_if<UrlLoadingError>(&error)) return transfer->description;
  return std::get<DescribedError>(error).description;
}

AuthHttpError authHttpError(int status, const QByteArray& body) {
  AuthHttpError e;
  e.status = status;
  const auto record = support::json::decode<ServerErrorDTO>(body);
  if (record && record->error) {
    e.message = *record->error;
  } else {
    e.message = strictUtf8(body).value_or(QStringLiteral("HTTP %1").arg(status));
  }
  if (record && record->retry_after_secs) {
    e.retryAfterSecs = static_cast<int>(std::clamp<std::int64_t>(*record->retry_after_secs, INT32_MIN, INT32_MAX));
  }
  return e;
}

bool isAllowedServerURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return true;
  if (scheme != u"http") return false;
  const QString host = url.host();
  return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

AccountHttpClient::AccountHttpClient(const QList<QSslCertificate>& extraCAs)
    : transport_(std::make_shared<HttpTransport>(extraCAs)) {
  keepTransport(transport_);
}

const QSslConfiguration& AccountHttpClient::tlsConfiguration() const { return transport_->tls; }

namespace {

QCoro::Task<AccountResult<HttpAnswer>> sendOn(std::shared_ptr<HttpTransport> transport,
                                              QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                              std::chrono::milliseconds timeout) {
  if (!isAllowedServerURL(url)) co_return std::unexpected(AppError(DescribedError{texts::plainHttpRefused()}));
  if (transport->ended) co_return std::unexpected(AppError(UrlLoadingError{UrlErrorCode::cancelled, QString()}));
  QNetworkRequest request(url);
  request.setSslConfiguration(transport->tls);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
      transport->manager.sendCustomRequest(request, method, body));
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
    timedOut = true;
    r->abort();
  });
  // The reply is held in memory until it ends: an answer past the bound ends the call instead.
  bool tooLarge = false;
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [&tooLarge, r = reply.get()](qint64 received, qint64) {
                     if (received <= kMaxAnswerBytes || tooLarge) return;
                     tooLarge = true;
                     r->abort();
                   });
  timer.start(timeout);
  co_await qCoro(reply.get()).waitForFinished();
  timer.stop();

  if (tooLarge) {
    co_return std::unexpected(AppError(UrlLoadingError{UrlErrorCode::other, QStringLiteral("answer over 16 MiB")}));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!timedOut && status.isValid()) co_return HttpAnswer{status.toInt(), reply->readAll()};
  UrlLoadingError failure{timedOut ? UrlErrorCode::timedOut : urlErrorCode(reply->error()), reply->errorString()};
  co_return std::unexpected(AppError(std::move(failure)));
}

QCoro::Task<AccountResult<AuthAnswer<QByteArray>>> postAuthJSONOn(std::shared_ptr<HttpTransport> transport,
                                                                  QStringList bases, QString path,
                                                                  std::map<QString, QString> body,
                                                                  double timeoutSeconds,
                                                                  bool (*accepts)(const QByteArray&)) {
  boost::json::object object;
  for (const auto& [key, value] : body) object[key.toStdString()] = support::json::toJsonString(value);
  const QByteArray payload = support::json::serialize(object);
  const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000));
  const HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};

  std::optional<AppError> last;
  for (const QString& base : bases) {
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) continue;
    const QByteArray method("POST");
    auto answer = co_await sendOn(transport, method, url, headers, payload, timeout);
    if (!answer) {
      last = std::move(answer.error());
      continue;
    }
    if (answer->status < 200 || answer->status > 299) {
      co_return std::unexpected(AppError(authHttpError(answer->status, answer->body)));
    }
    if (accepts(answer->body)) co_return AuthAnswer<QByteArray>{std::move(answer->body), base};
    last = DescribedError{texts::undecodableAnswer()};
  }
  if (last) co_return std::unexpected(std::move(*last));
  co_return std::unexpected(AppError(UrlLoadingError{UrlErrorCode::cannotConnectToHost, QString()}));
}

}  // namespace

// The coroutines hold the transport, not the client: the client may go away while a request runs.
QCoro::Task<AccountResult<HttpAnswer>> AccountHttpClient::send(QByteArray method, QUrl url, HttpHeaders headers,
                                                               QByteArray body,
                                                               std::chrono::milliseconds timeout) const {
  return sendOn(transport_, std::move(method), std::move(url), std::move(headers), std::move(body), timeout);
}

QCoro::Task<AccountResult<AuthAnswer<QByteArray>>> AccountHttpClient::postAuthJSONBody(
    QStringList bases, QString path, std::map<QString, QString> body, double timeoutSeconds, Accepts accepts) const {
  return postAuthJSONOn(transport_, std::move(bases), std::move(path), std::move(body), timeoutSeconds, accepts);
}

}  // namespace zv::app::account
