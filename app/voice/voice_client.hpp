#pragma once
// The speech-recognition client: one HTTPS POST per recording, a JSON body that carries the recording as a WAV
// data URL, one JSON answer read into a transcript. It keeps no settings: every call brings the key, the
// endpoint text and the model text. The key goes only to an https address, or in plain http to 127.0.0.1; no
// redirect is followed.
//
// Main thread. A call's request lives in the coroutine that waits for it; the client may go away meanwhile.
#include <chrono>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "app/voice/voice_input_error.hpp"

namespace zv::app::voice {

// A request as makeRequest builds it; the headers in the order they are set.
struct SpeechRequest {
  QUrl url;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

class ZVQwenVoiceClient {
 public:
  static const QString defaultModel;
  static const QString defaultEndpoint;
  static constexpr int sampleRate = 16000;
  static constexpr int maximumSeconds = 60;
  static constexpr qsizetype maximumBytes = 1920000;
  static constexpr qsizetype minimumBytes = 8000;
  static constexpr qsizetype maximumAnswerBytes = 524288;
  static constexpr qsizetype maximumTranscriptBytes = 24000;

  struct Options {
    // Without progress, and for the whole exchange.
    std::chrono::milliseconds requestTimeout{22000};
    std::chrono::milliseconds resourceTimeout{30000};
    // Trusted beside the system's store (a test's CA).
    QList<QSslCertificate> extraCAs;
  };
  ZVQwenVoiceClient();
  explicit ZVQwenVoiceClient(Options options);

  // The trimmed key: 12 to 256 bytes, each a printable ASCII character other than space; else `invalidKey`.
  static VoiceResult<QString> validatedKey(const QString& key);
  // The URL to post to (blank: the default endpoint); https anywhere, http only to 127.0.0.1; else
  // `invalidEndpoint`.
  static VoiceResult<QUrl> resolvedEndpointURL(const QString& endpoint);
  // The trimmed model, or the default one for a blank text.
  static QString resolvedModel(const QString& model);
  // `tooShort` below 8000 bytes; `capture` above 1920000 or for an odd count.
  static VoiceResult<void> validateAudio(const QByteArray& samples);
  static VoiceResult<SpeechRequest> makeRequest(const QByteArray& samples, const QString& apiKey,
                                                const QString& endpoint, const QString& model);
  static VoiceResult<QString> parseTranscript(const QByteArray& body);

  // The whole exchange: the transcript, trimmed and never empty. Cancelled beats every other outcome.
  QCoro::Task<VoiceResult<QString>> transcribe(QByteArray samples, QString apiKey, QString endpoint, QString model,
                                               std::shared_ptr<CancelToken> cancel = nullptr) const;
  // Sends a quarter of a second of silence: success on any transcript, and on `missingTranscript`.
  QCoro::Task<VoiceResult<void>> testConnection(QString apiKey, QString endpoint, QString model,
                                                std::shared_ptr<CancelToken> cancel = nullptr) const;

 // The session every call of one client shares; calls hold it, so the client may go away meanwhile.
  struct Transport;

 private:
  std::shared_ptr<Transport> transport_;
};

}  // namespace zv::app::voice
