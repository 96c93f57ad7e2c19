#include "app/voice/voice_client.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "app/support/json.hpp"
#include "app/support/one_shot.hpp"
#include "app/support/tls_settings.hpp"
#include "app/voice/voice_pcm.hpp"
#include "app/voice/voice_service_hosts.hpp"

namespace zv::app::voice {

const QString ZVQwenVoiceClient::defaultModel = QStringLiteral("qwen-audio-3.1-asr-flash");
const QString ZVQwenVoiceClient::defaultEndpoint =
    QStringLiteral("https://") + QString::fromUtf8(kVoiceModelHost) +
    QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation");

struct ZVQwenVoiceClient::Transport {
  explicit Transport(Options o) : options(std::move(o)), tls(support::tlsConfiguration(options.extraCAs)) {
    // No cache, and no cookie or credential store: nothing of one exchange is kept for the next.
    manager.setCookieJar(nullptr);
    manager.setCache(nullptr);
  }
  Options options;
  QSslConfiguration tls;
  QNetworkAccessManager manager;
};

namespace {

using Error = ZVVoiceInputError;
namespace json = support::json;

VoiceResult<QString> fail(Error e) { return std::unexpected(e); }

boost::json::object message(boost::json::array content) {
  return boost::json::object{{"role", "user"}, {"content", std::move(content)}};
}

QByteArray body(const QUrl& url, const QString& model, const QString& dataURL) {
  const boost::json::string modelText = json::toJsonString(model);
  const boost::json::string audio = json::toJsonString(dataURL);
  boost::json::object o{{"model", modelText}};
  const QString host = url.host().toLower();
  if (url.path().contains(QStringLiteral("/compatible-mode/"))) {
    o["messages"] = boost::json::array{message(boost::json::array{boost::json::object{
        {"type", "input_audio"}, {"input_audio", boost::json::object{{"data", audio}, {"format", "wav"}}}}})};
  } else if (model.toLower().contains(QStringLiteral("asr")) && !host.isEmpty() &&
             host.contains(QString::fromUtf8(kVoiceApiHost))) {
    o["input"] = boost::json::object{{"messages", boost::json::array{message(boost::json::array{
                                                      boost::json::object{{"audio", audio}}})}}};
    o["parameters"] = boost::json::object{{"asr_options", boost::json::object{{"enable_itn", true}}}};
  } else {
    o["input"] = boost::json::object{
        {"messages", boost::json::array{message(boost::json::array{boost::json::object{
                         {"type", "input_audio"}, {"input_audio", boost::json::object{{"data", audio}}}}})}}};
    o["parameters"] = boost::json::object{{"format", "wav"}, {"sample_rate", "16000"}};
  }
  return json::serialize(o);
}

// The answer's records; a listed key of another JSON type makes the whole answer unreadable, null is missing.
struct Envelope {
  std::optional<QString> code;
  std::optional<QString> candidate;  // the transcript source chosen, when there is one
};

const boost::json::value* member(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && !v->is_null() ? v : nullptr;
}

// Reads the envelope; none when it does not fit the records.
std::optional<Envelope> readEnvelope(const boost::json::value& root) {
  const auto* top = root.if_object();
  if (!top) return std::nullopt;
  Envelope e;
  if (const auto* code = member(*top, "code")) {
    if (!code->is_string()) return std::nullopt;
    e.code = json::toQString(code->get_string());
  }
  const auto optionalObject = [](const boost::json::value* v, bool& bad) -> const boost::json::object* {
    if (!v) return nullptr;
    if (!v->is_object()) bad = true;
    return v->if_object();
  };
  const auto optionalArray = [](const boost::json::value* v, bool& bad) -> const boost::json::array* {
    if (!v) return nullptr;
    if (!v->is_array()) bad = true;
    return v->if_array();
  };
  const auto optionalText = [](const boost::json::value* v, bool& bad) -> std::optional<QString> {
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      bad = true;
      return std::nullopt;
    }
    return json::toQString(v->get_string());
  };
  bool bad = false;
  // Every listed field is checked for its type, also where a higher source wins.
  std::optional<QString> outputText;
  std::optional<QString> nativeParts;
  const auto* output = optionalObject(member(*top, "output"), bad);
  if (output) {
    outputText = optionalText(member(*output, "text"), bad);
    if (const auto* choices = optionalArray(member(*output, "choices"), bad)) {
      for (std::size_t i = 0; i < choices->size(); ++i) {
        const auto* choice = optionalObject(&(*choices)[i], bad);
        const auto* msg = choice ? optionalObject(member(*choice, "message"), bad) : nullptr;
        const auto* parts = msg ? optionalArray(member(*msg, "content"), bad) : nullptr;
        if (!parts) continue;
        QString joined;
        for (const auto& p : *parts) {
          const auto* part = optionalObject(&p, bad);
          if (!part) continue;
          if (auto t = optionalText(member(*part, "text"), bad)) joined += *t;
        }
        if (i == 0) nativeParts = joined;
      }
    }
  }
  std::optional<QString> compatible;
  const auto* choices = optionalArray(member(*top, "choices"), bad);
  if (choices) {
    for (std::size_t i = 0; i < choices->size(); ++i) {
      const auto* choice = optionalObject(&(*choices)[i], bad);
      const auto* msg = choice ? optionalObject(member(*choice, "message"), bad) : nullptr;
      auto content = msg ? optionalText(member(*msg, "content"), bad) : std::nullopt;
      if (i == 0) compatible = content;
    }
  }
  if (bad) return std::nullopt;
  if (outputText) {
    e.candidate = outputText;
  } else if (nativeParts) {
    e.candidate = nativeParts;
  } else if (compatible) {
    e.candidate = compatible;
  }
  return e;
}

Error codeCase(const QString& code) {
  const QString c = code.toLower();
  if (c == u"invalidapikey" || c == u"accessdenied" || c == u"modelnotfound" || c == u"modelnotavailable") {
    return Error::forbidden;
  }
  if (c == u"throttling" || c == u"ratelimitexceeded" || c == u"quotaexceeded") return Error::rateLimited;
  return Error::recognitionFailed;
}

std::optional<Error> statusCase(int status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401 || status == 403 || status == 404) return Error::forbidden;
  if (status == 429) return Error::rateLimited;
  return Error::recognitionFailed;
}

// Ends a reply that may still run without touching its waiter.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
  }
};

// What one exchange has received so far; the first outcome ends it.
struct Exchange {
  support::Promise<VoiceResult<QByteArray>> done;
  bool finished = false;
  bool headChecked = false;
  QByteArray body;
  QTimer idle;
  QTimer total;
};

// Resumes the waiter from the event loop, not from inside the reply's own signal.
void finish(const std::shared_ptr<Exchange>& ex, VoiceResult<QByteArray> outcome, QObject* context) {
  if (ex->finished) return;
  ex->finished = true;
  ex->idle.stop();
  ex->total.stop();
  QTimer::singleShot(0, context, [ex, outcome = std::move(outcome)]() mutable { ex->done.resolve(std::move(outcome)); });
}

// The status check, before any byte of the body is read.
std::optional<VoiceError> checkHead(QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return std::nullopt;
  if (auto e = statusCase(status.toInt())) return *e;
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() > ZVQwenVoiceClient::maximumAnswerBytes) return Error::invalidResponse;
  return std::nullopt;
}

QCoro::Task<VoiceResult<QString>> exchange(std::shared_ptr<ZVQwenVoiceClient::Transport> t, QByteArray samples,
                                           QString apiKey, QString endpoint, QString model,
                                           std::shared_ptr<CancelToken> cancel) {
  const auto isCancelled = [&] { return cancel && cancel->isCancelled(); };
  if (isCancelled()) co_return std::unexpected(Cancelled{});
  auto request = ZVQwenVoiceClient::makeRequest(samples, apiKey, endpoint, model);
  if (isCancelled()) co_return std::unexpected(Cancelled{});
  if (!request) co_return std::unexpected(request.error());

  QNetworkRequest r(request->url);
  r.setSslConfiguration(t->tls);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  for (const auto& [name, value] : request->headers) r.setRawHeader(name, value);
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(t->manager.post(r, request->body));
  auto ex = std::make_shared<Exchange>();
  QNetworkReply* raw = reply.get();
  QObject* context = &t->manager;

  const auto onHead = [ex, raw, context] {
    if (ex->headChecked || ex->finished) return;
    if (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    ex->headChecked = true;
    if (auto e = checkHead(raw)) finish(ex, std::unexpected(*e), context);
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHead);
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [ex, raw, context, onHead] {
    onHead();
    if (ex->finished) return;
    ex->idle.start();
    const QByteArray chunk = raw->read(ZVQwenVoiceClient::maximumAnswerBytes + 1);
    if (ex->body.size() + chunk.size() > ZVQwenVoiceClient::maximumAnswerBytes) {
      finish(ex, std::unexpected(Error::invalidResponse), context);
      return;
    }
    ex->body += chunk;
  });
  const auto progress = [ex](qint64, qint64) {
    if (!ex->finished) ex->idle.start();
  };
  QObject::connect(raw, &QNetworkReply::uploadProgress, raw, progress);
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, progress);
  QObject::connect(raw, &QNetworkReply::finished, raw, [ex, raw, context, onHead] {
    onHead();
    if (ex->finished) return;
    if (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      const bool timeout = raw->error() == QNetworkReply::TimeoutError;
      finish(ex, std::unexpected(raw->error() == QNetworkReply::NoError ? Error::invalidResponse
                                 : timeout                              ? Error::timedOut
                                                                        : Error::unreachable),
                 context);
      return;
    }
    const QByteArray rest = raw->readAll();
    if (ex->body.size() + rest.size() > ZVQwenVoiceClient::maximumAnswerBytes) {
      finish(ex, std::unexpected(Error::invalidResponse), context);
      return;
    }
    ex->body += rest;
    // A transfer cut short after the head is a failed transport, not an answer.
    if (raw->error() != QNetworkReply::NoError && raw->error() < QNetworkReply::ContentAccessDenied) {
      finish(ex, std::unexpected(raw->error() == QNetworkReply::TimeoutError ? Error::timedOut : Error::unreachable),
                 context);
      return;
    }
    finish(ex, std::move(ex->body), context);
  });
  for (QTimer* timer : {&ex->idle, &ex->total}) {
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [weak = std::weak_ptr<Exchange>(ex), context] {
      if (auto ex = weak.lock()) finish(ex, std::unexpected(Error::timedOut), context);
    });
  }
  ex->idle.setInterval(t->options.requestTimeout);
  ex->total.setInterval(t->options.resourceTimeout);
  ex->idle.start();
  ex->total.start();
  std::shared_ptr<void> abortGuard;
  if (cancel) abortGuard = cancel->onCancel([weak = std::weak_ptr<Exchange>(ex), context] {
      if (auto ex = weak.lock()) finish(ex, std::unexpected(Cancelled{}), context);
    });

  auto outcome = co_await ex->done.future();
  abortGuard.reset();
  reply.reset();
  if (isCancelled()) co_return std::unexpected(Cancelled{});
  if (!outcome) co_return std::unexpected(Error::unreachable);
  if (!*outcome) co_return std::unexpected(outcome->error());
  co_return ZVQwenVoiceClient::parseTranscript(**outcome);
}

}  // namespace

ZVQwenVoiceClient::ZVQwenVoiceClient() : ZVQwenVoiceClient(Options{}) {}
ZVQwenVoiceClient::ZVQwenVoiceClient(Options options) : transport_(std::make_shared<Transport>(std::move(options))) {}

VoiceResult<QString> ZVQwenVoiceClient::validatedKey(const QString& key) {
  const QString trimmed = key.trimmed();
  const QByteArray bytes = trimmed.toUtf8();
  if (bytes.size() < 12 || bytes.size() > 256) return fail(Error::invalidKey);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return fail(Error::invalidKey);
  }
  return trimmed;
}

VoiceResult<QUrl> ZVQwenVoiceClient::resolvedEndpointURL(const QString& endpoint) {
  QString text = endpoint.trimmed();
  if (text.isEmpty()) text = defaultEndpoint;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::unexpected(Error::invalidEndpoint);
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https" && !url.host().isEmpty()) return url;
  // In the clear only to this machine, where the key crosses no network.
  if (scheme == u"http" && url.host() == u"127.0.0.1") return url;
  return std::unexpected(Error::invalidEndpoint);
}

QString ZVQwenVoiceClient::resolvedModel(const QString& model) {
  const QString trimmed = model.trimmed();
  return trimmed.isEmpty() ? defaultModel : trimmed;
}

VoiceResult<void> ZVQwenVoiceClient::validateAudio(const QByteArray& samples) {
  if (samples.size() < minimumBytes) return std::unexpected(Error::tooShort);
  if (samples.size() > maximumBytes || samples.size() % 2 != 0) return std::unexpected(Error::capture);
  return {};
}

VoiceResult<SpeechRequest> ZVQwenVoiceClient::makeRequest(const QByteArray& samples, const QString& apiKey,
                                                          const QString& endpoint, const QString& model) {
  if (auto audio = validateAudio(samples); !audio) return std::unexpected(audio.error());
  auto key = validatedKey(apiKey);
  if (!key) return std::unexpected(key.error());
  auto url = resolvedEndpointURL(endpoint);
  if (!url) return std::unexpected(url.error());
  const QString resolved = resolvedModel(model);
  const QString dataURL = QStringLiteral("data:audio/wav;base64,") +
                          QString::fromLatin1(ZVQwenVoicePCM::wavContainer(samples).toBase64());
  SpeechRequest request;
  request.url = *url;
  request.headers = {{"Authorization", "Bearer " + key->toUtf8()},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     {"X-DashScope-SSE", "disable"}};
  request.body = body(*url, resolved, dataURL);
  return request;
}

VoiceResult<QString> ZVQwenVoiceClient::parseTranscript(const QByteArray& answer) {
  if (answer.size() > maximumAnswerBytes) return fail(Error::invalidResponse);
  const auto root = json::parse(answer);
  if (!root) return fail(Error::invalidResponse);
  const auto envelope = readEnvelope(*root);
  if (!envelope) return fail(Error::invalidResponse);
  if (envelope->code && !envelope->code->isEmpty()) return fail(codeCase(*envelope->code));
  if (!envelope->candidate) return fail(Error::missingTranscript);
  if (envelope->candidate->toUtf8().size() > maximumTranscriptBytes) return fail(Error::invalidResponse);
  const QString transcript = envelope->candidate->trimmed();
  if (transcript.isEmpty()) return fail(Error::missingTranscript);
  return transcript;
}

QCoro::Task<VoiceResult<QString>> ZVQwenVoiceClient::transcribe(QByteArray samples, QString apiKey, QString endpoint,
                                                                QString model,
                                                                std::shared_ptr<CancelToken> cancel) const {
  return exchange(transport_, std::move(samples), std::move(apiKey), std::move(endpoint), std::move(model),
                  std::move(cancel));
}

QCoro::Task<VoiceResult<void>> ZVQwenVoiceClient::testConnection(QString apiKey, QString endpoint, QString model,
                                                                 std::shared_ptr<CancelToken> cancel) const {
  const QByteArray silence(minimumBytes, '\0');
  auto answer = co_await exchange(transport_, silence, std::move(apiKey), std::move(endpoint), std::move(model),
                                  std::move(cancel));
  if (answer || answer.error() == VoiceError(Error::missingTranscript)) co_return VoiceResult<void>();
  co_return std::unexpected(answer.error());
}

}  // namespace zv::app::voice
