#pragma once
// For the voice tests: our loopback stand-in of the speech service, over plain http or over TLS with a
// certificate for 127.0.0.1. It reads each request whole (head and announced body), keeps it, and answers as
// the test scripts it; its default answer speaks the service's forms: it checks the request's header fields and
// body form, decodes the WAV data URL and answers with a native transcript that says what it heard.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace zv::app::voice::testing {

struct StandInRequest {
  QByteArray method;
  QByteArray target;
  std::map<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

struct StandInAnswer {
  StandInAnswer(int s = 200, QByteArray b = {}, QList<std::pair<QByteArray, QByteArray>> h = {}, bool announce = true,
                bool holdIt = false)
      : status(s), body(std::move(b)), headers(std::move(h)), announceLength(announce), hold(holdIt) {}
  int status = 200;
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool announceLength = true;
  // Never answers; the connection stays open until release() or the stand-in goes.
  bool hold = false;
};

// What the default answer heard: the WAV's sample bytes and their peak level, or why the request is not in the
// service's form.
struct HeardAudio {
  QByteArray samples;
  int peak = 0;
};
std::optional<HeardAudio> audioOf(const StandInRequest& request, QString* why = nullptr);

// A plain QObject (no Q_OBJECT: the module's moc sees every header), the context of its sockets' connections.
class SpeechStandIn : public QObject {
 public:
  // tls: serve https with the certificate and key (PEM) of a test CA; none for plain http.
  struct Tls {
    std::string cert;
    std::string key;
  };
  explicit SpeechStandIn(std::optional<Tls> tls = std::nullopt);
  ~SpeechStandIn() override;

  // The address of the service's path on the stand-in.
  QUrl endpoint(const QString& path = QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation")) const;
  void script(std::function<StandInAnswer(const StandInRequest&)> answer) { script_ = std::move(answer); }
  // The service's own answer (see above).
  static StandInAnswer serviceAnswer(const StandInRequest& request);
  const QList<StandInRequest>& requests() const { return requests_; }
  // Closes every held connection without an answer.
  void release();

 private:
  void serve(QTcpSocket* socket);

  std::unique_ptr<QTcpServer> server_;
  std::function<StandInAnswer(const StandInRequest&)> script_ = &SpeechStandIn::serviceAnswer;
  QList<StandInRequest> requests_;
  QList<QTcpSocket*> held_;
};

}  // namespace zv::app::voice::testing
