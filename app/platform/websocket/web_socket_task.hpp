#pragma once
// One client WebSocket connection, as the signaling code uses it.
//
// The object lives on the main thread, where its signals arrive. sendText() and cancel() may be called from any
// thread (the core hands outgoing frames over on its own threads); they take effect on the main thread, in the
// order of the calls.
#include <functional>

#include <QNetworkRequest>
#include <QObject>
#include <QString>

namespace zv::app::platform {

class WebSocketTask : public QObject {
  Q_OBJECT

 public:
  // The close code that means "dropped without a closing handshake"; it is never sent on the wire.
  static constexpr quint16 kCloseAbnormal = 1006;
  // The largest message taken (16 MiB); a larger one ends the connection.
  static constexpr quint64 kMaxMessageBytes = 16 * 1024 * 1024;

  using QObject::QObject;
  ~WebSocketTask() override = default;

  // Starts the opening handshake with the request's address and headers (main thread). opened() or closed()
  // follows.
  virtual void open(const QNetworkRequest& request) = 0;
  // Sends one text frame without waiting; onFailure runs on the main thread when it could not be sent.
  virtual void sendText(const QString& text, std::function<void()> onFailure) = 0;
  // Closes with code, or drops the connection for kCloseAbnormal. closed() follows.
  virtual void cancel(quint16 code) = 0;
  // Sends a ping (main thread); pong() follows when the peer answers.
  virtual void ping() = 0;

 signals:
  void opened();
  void textReceived(const QString& text);
  void pong();
  // Once, when the opening failed or the open connection ended.
  void closed(quint16 code, const QString& reason);
};

}  // namespace zv::app::platform
