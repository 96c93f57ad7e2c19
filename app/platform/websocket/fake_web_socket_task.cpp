#include "app/platform/websocket/fake_web_socket_task.hpp"

namespace zv::app::platform {

void FakeWebSocketTask::open(const QNetworkRequest& r) { request = r; }

void FakeWebSocketTask::sendText(const QString& text, std::function<void()> onFailure) {
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    fail = failSends_;
    if (!fail) sent_.push_back(text);
  }
  if (fail && onFailure) inbox_.post(std::move(onFailure));
}

void FakeWebSocketTask::cancel(quint16 code) {
  std::lock_guard lock(mutex_);
  cancels_.push_back(code);
}

std::vector<QString> FakeWebSocketTask::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<quint16> FakeWebSocketTask::cancels() const {
  std::lock_guard lock(mutex_);
  return cancels_;
}

void FakeWebSocketTask::failSends(bool fail) {
  std::lock_guard lock(mutex_);
  failSends_ = fail;
}

}  // namespace zv::app::platform
