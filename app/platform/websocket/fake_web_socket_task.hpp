#pragma once
// A WebSocket connection for tests: it records what was sent and how it was closed, and the test raises its
// signals. Thread-safe like the real one.
#include <mutex>
#include <optional>
#include <vector>

#include "app/platform/websocket/web_socket_task.hpp"
#include "app/support/main_thread_inbox.hpp"

namespace zv::app::platform {

class FakeWebSocketTask : public WebSocketTask {
  Q_OBJECT

 public:
  using WebSocketTask::WebSocketTask;

  void open(const QNetworkRequest& request) override;
  void sendText(const QString& text, std::function<void()> onFailure) override;
  void cancel(quint16 code) override;
  void ping() override { ++pings; }

  std::vector<QString> sent() const;
  // The codes of every cancel() call, in order.
  std::vector<quint16> cancels() const;
  // The next sends fail: their failure callbacks run on the main thread.
  void failSends(bool fail);

  std::optional<QNetworkRequest> request;
  int pings = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<QString> sent_;
  std::vector<quint16> cancels_;
  bool failSends_ = false;
  support::MainThreadInbox inbox_;
};

}  // namespace zv::app::platform
