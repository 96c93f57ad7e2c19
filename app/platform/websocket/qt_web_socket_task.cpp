#include "app/platform/websocket/qt_web_socket_task.hpp"

#include <QStringDecoder>

namespace zv::app::platform {

QtWebSocketTask::QtWebSocketTask(const QSslConfiguration& tls, QObject* parent) : WebSocketTask(parent) {
  socket_.setSslConfiguration(tls);
  connect(&socket_, &QWebSocket::connected, this, [this] {
    opened_ = true;
    emit opened();
  });
  // Signaling frames are bounded; a data frame is passed on as text when it is UTF-8.
  socket_.setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
  socket_.setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
  connect(&socket_, &QWebSocket::textMessageReceived, this, &WebSocketTask::textReceived);
  connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(data);
    if (!utf8.hasError()) emit textReceived(text);
  });
  connect(&socket_, &QWebSocket::pong, this, [this] { emit pong(); });
  // Qt reports 1000 for a connection that ended without a closing handshake; what we dropped ourselves, or what
  // never opened, ends as 1006.
  connect(&socket_, &QWebSocket::disconnected, this, [this] {
    if (!opened_ || aborted_) {
      finish(kCloseAbnormal, socket_.errorString());
    } else {
      finish(static_cast<quint16>(socket_.closeCode()), socket_.closeReason());
    }
  });
  connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
    if (!opened_ && socket_.state() == QAbstractSocket::UnconnectedState) finish(kCloseAbnormal, socket_.errorString());
  });
}

QtWebSocketTask::~QtWebSocketTask() {
  // No signal of the dying socket may reach the half-destroyed task.
  socket_.disconnect(this);
}

void QtWebSocketTask::open(const QNetworkRequest& request) { socket_.open(request); }

void QtWebSocketTask::sendText(const QString& text, std::function<void()> onFailure) {
  inbox_.post([this, text, onFailure = std::move(onFailure)] {
    const bool open = socket_.state() == QAbstractSocket::ConnectedState;
    if (!open || socket_.sendTextMessage(text) < 0) {
      if (onFailure) onFailure();
    }
  });
}

void QtWebSocketTask::cancel(quint16 code) {
  inbox_.post([this, code] {
    if (code == kCloseAbnormal) {
      aborted_ = true;
      socket_.abort();
    } else {
      socket_.close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }
  });
}

void QtWebSocketTask::ping() { socket_.ping(); }

void QtWebSocketTask::finish(quint16 code, const QString& reason) {
  if (finished_) return;
  finished_ = true;
  emit closed(code, reason);
}

}  // namespace zv::app::platform
