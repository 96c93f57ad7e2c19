// The raw peer-RPC call: a request identifier, the table of waiting calls, the race of the answer against the
// time-out, and the reply's reading into a text or a ZVPeerRpcError.
#include <cmath>
#include <limits>
#include <string_view>

#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTimeoutMark = "__timeout__";
constexpr std::string_view kTimeoutPayload = R"({"error":"__timeout__"})";

// The time-out in whole milliseconds: a negative or NaN one is 0, a huge one the timer's limit.
int timeoutMillis(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                     : static_cast<int>(ms);
}

PeerRpcResult<std::string> readAnswer(bool ok, std::string payload) {
  if (ok) return payload;
  if (const auto value = support::json::parse(QByteArrayView(payload))) {
    if (const auto* object = value->if_object()) {
      if (const auto* error = object->if_contains("error"); error && error->is_string()) {
        // Only the time-out's own mark: a peer's message that merely contains it is the peer's text.
        if (error->get_string() == kTimeoutMark) return std::unexpected(ZVPeerRpcError::timeout());
        return std::unexpected(ZVPeerRpcError::remote(support::json::toQString(error->get_string())));
      }
    }
  }
  return std::unexpected(ZVPeerRpcError::remote(QString::fromStdString(payload)));
}

}  // namespace

QString ZVPeerRpcError::errorDescription() const {
  switch (kind) {
    case Kind::remoteError:
      return remoteText;
    case Kind::disconnected:
      return QStringLiteral("网络连接不稳定，请稍后重试");
    case Kind::timeout:
      return QStringLiteral("远程设备响应超时（对方可能已休眠或离线）");
    case Kind::decodeFailed:
      return QStringLiteral("解析远程返回数据失败");
  }
  return {};
}

QCoro::Task<PeerRpcResult<std::string>> ZVCoreService::callPeerRpcRaw(QString targetDeviceId, QString method,
                                                                      QByteArray payloadJson, double timeoutSeconds) {
  // The service may go while this call waits: after every await only alive says whether `this` may be touched.
  const std::shared_ptr<bool> alive = alive_;
  if (!handle()) co_return std::unexpected(ZVPeerRpcError::disconnected());
  if (!signaling.isSignalingConnected.get()) {
    ensureSignalingAlive();
    for (int polls = 0; polls < 15 && !signaling.isSignalingConnected.get(); ++polls) {
      co_await tasks_.sleep(200ms);
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    }
    if (!signaling.isSignalingConnected.get()) co_return std::unexpected(ZVPeerRpcError::disconnected());
  }
  const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  if (!zv_node_send_peer_rpc(handle(), CText(targetDeviceId), CText(requestId), CText(method), CText(payloadJson))) {
    co_return std::unexpected(ZVPeerRpcError::disconnected());
  }
  // Filed before the first suspension: the answer is handled on this thread, so it cannot come first.
  PendingCall& call = pendingRpcContinuations_[requestId];
  auto future = call.answer.future();
  call.timeout = std::make_unique<QTimer>();
  call.timeout->setSingleShot(true);
  connect(call.timeout.get(), &QTimer::timeout, this,
          [this, requestId] { resolvePeerRpc(requestId, false, std::string(kTimeoutPayload)); });
  call.timeout->start(timeoutMillis(timeoutSeconds));

  auto answer = co_await future;
  if (!answer || !*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
  co_return readAnswer(answer->ok, std::move(answer->payload));
}

void ZVCoreService::resolvePeerRpc(const QString& requestId, bool ok, std::string payload) {
  const auto it = pendingRpcContinuations_.find(requestId);
  if (it == pendingRpcContinuations_.end()) return;  // timed out already, or never ours
  PendingCall call = std::move(it->second);
  pendingRpcContinuations_.erase(it);
  // This may run inside the timer's own signal: let the event loop delete it.
  call.timeout->stop();
  call.timeout.release()->deleteLater();
  call.answer.resolve(RpcAnswer{ok, std::move(payload)});
}

}  // namespace zv::app::bridge
