#pragma once
// The WebSocket connection over QtWebSockets, with the application's TLS settings (support/tls_settings.hpp).
#include <QSslConfiguration>
#include <QWebSocket>

#include "app/platform/websocket/web_socket_task.hpp"
#include "app/support/main_thread_inbox.hpp"
#include "app/support/tls_settings.hpp"

namespace zv::app::platform {

class QtWebSocketTask : public WebSocketTask {
  Q_OBJECT

 public:
  // tls: the system's trust store unless told; the account calls hand theirs in, so that both trust alike.
  explicit QtWebSocketTask(const QSslConfiguration& tls = support::tlsConfiguration({}), QObject* parent = nullptr);
  ~QtWebSocketTask() override;

  void open(const QNetworkRequest& request) override;
  void sendText(const QString& text, std::function<void()> onFailure) override;
  void cancel(quint16 code) override;
  void ping() override;

 private:
  void finish(quint16 code, const QString& reason);

  QWebSocket socket_;
  bool opened_ = false;
  bool aborted_ = false;
  bool finished_ = false;
  support::MainThreadInbox inbox_;  // last: destroyed first, so that no posted call reaches a dead socket
};

}  // namespace zv::app::platform
