#include "app/voice/speech_stand_in_test_support.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include "app/support/json.hpp"

namespace zv::app::voice::testing {
namespace {

std::optional<StandInRequest> parseRequest(const QByteArray& data, qsizetype* used) {
  const qsizetype end = data.indexOf("\r\n\r\n");
  if (end < 0) return std::nullopt;
  StandInRequest r;
  const QList<QByteArray> lines = data.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  r.method = first.value(0);
  r.target = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) r.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
  }
  const qsizetype length = r.headers.contains("content-length") ? r.headers["content-length"].toLongLong() : 0;
  if (data.size() < end + 4 + length) return std::nullopt;
  r.body = data.mid(end + 4, length);
  *used = end + 4 + length;
  return r;
}

QByteArray answerBytes(const StandInAnswer& a) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " StandIn\r\nConnection: close\r\n";
  for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
  if (a.announceLength) head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
  return head + "\r\n" + a.body;
}

const boost::json::value* at(const boost::json::value& v, std::initializer_list<std::string_view> path) {
  const boost::json::value* cur = &v;
  for (std::string_view step : path) {
    if (const auto* o = cur->if_object()) {
      cur = o->if_contains(step);
    } else if (const auto* a = cur->if_array(); a && step == "0" && !a->empty()) {
      cur = &(*a)[0];
    } else {
      return nullptr;
    }
    if (!cur) return nullptr;
  }
  return cur;
}

}  // namespace

std::optional<HeardAudio> audioOf(const StandInRequest& request, QString* why) {
  const auto refuse = [&](const char* reason) -> std::optional<HeardAudio> {
    if (why) *why = QString::fromUtf8(reason);
    return std::nullopt;
  };
  if (request.method != "POST") return refuse("not a POST");
  if (!request.headers.contains("authorization") || !request.headers.at("authorization").startsWith("Bearer ")) {
    return refuse("no Bearer key");
  }
  const auto body = support::json::parse(request.body);
  if (!body) return refuse("body is not JSON");
  const boost::json::value* data = at(*body, {"input", "messages", "0", "content", "0", "input_audio", "data"});
  if (!data) data = at(*body, {"input", "messages", "0", "content", "0", "audio"});
  if (!data) data = at(*body, {"messages", "0", "content", "0", "input_audio", "data"});
  if (!data || !data->is_string()) return refuse("no audio data URL");
  const std::string_view url(data->get_string());
  constexpr std::string_view prefix = "data:audio/wav;base64,";
  if (!url.starts_with(prefix)) return refuse("not a WAV data URL");
  const QByteArray wav = QByteArray::fromBase64(QByteArray(url.substr(prefix.size()).data(),
                                                           static_cast<qsizetype>(url.size() - prefix.size())));
  if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt ") return refuse("not a WAV file");
  HeardAudio heard{wav.mid(44), 0};
  for (qsizetype i = 0; i + 1 < heard.samples.size(); i += 2) {
    const auto s = static_cast<qint16>(static_cast<quint8>(heard.samples[i]) |
                                       (static_cast<quint8>(heard.samples[i + 1]) << 8));
    heard.peak = std::max(heard.peak, std::abs(int(s)));
  }
  return heard;
}

StandInAnswer SpeechStandIn::serviceAnswer(const StandInRequest& request) {
  QString why;
  const auto heard = audioOf(request, &why);
  if (!heard) return {400, R"({"code":"InvalidParameter","message":")" + why.toUtf8() + "\"}"};
  // Silence gets an empty transcript, as the service gives it.
  const QString text = heard->peak < 64 ? QString()
                                        : QStringLiteral("听到 %1 毫秒的声音").arg(heard->samples.size() / 32);
  boost::json::object answer{
      {"output", boost::json::object{{"choices", boost::json::array{boost::json::object{
                     {"message", boost::json::object{{"content", boost::json::array{boost::json::object{
                                                          {"text", support::json::toJsonString(text)}}}}}}}}}}}};
  return {200, support::json::serialize(answer)};
}

SpeechStandIn::SpeechStandIn(std::optional<Tls> tls) {
  if (tls) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile keyFile(QString::fromStdString(tls->key));
    keyFile.open(QIODevice::ReadOnly);
    config.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    config.setLocalCertificateChain(QSslCertificate::fromPath(QString::fromStdString(tls->cert)));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  server_->listen(QHostAddress::LocalHost, 0);
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
}

SpeechStandIn::~SpeechStandIn() { release(); }

QUrl SpeechStandIn::endpoint(const QString& path) const {
  const bool tls = dynamic_cast<QSslServer*>(server_.get()) != nullptr;
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(server_->serverPort()).arg(path));
}

void SpeechStandIn::serve(QTcpSocket* socket) {
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    qsizetype used = 0;
    const auto request = parseRequest(*buffer, &used);
    if (!request) return;
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    requests_.append(*request);
    const StandInAnswer answer = script_(*request);
    if (answer.hold) {
      held_.append(socket);
      return;
    }
    socket->write(answerBytes(answer));
    socket->disconnectFromHost();
  });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QObject::destroyed, this, [this, socket] { held_.removeAll(socket); });
}

void SpeechStandIn::release() {
  const auto held = std::exchange(held_, {});
  for (QTcpSocket* socket : held) socket->abort();
}

}  // namespace zv::app::voice::testing
