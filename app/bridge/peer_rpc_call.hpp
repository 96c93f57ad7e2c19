#pragma once
// The typed peer-RPC calls (included at the end of core_service.hpp): encode the request, make the raw call with the
// method's name and time-out, decode the reply. Nothing of the service is touched after the await.
#include <utility>

#include "app/support/json_record.hpp"

namespace zv::app::bridge {

// The reply decoded as Response; decodeFailed when it is not one.
template <class Response>
PeerRpcResult<Response> decodeReply(const PeerRpcResult<std::string>& reply) {
  if (!reply) return std::unexpected(reply.error());
  auto decoded = support::json::decode<Response>(QByteArrayView(*reply));
  if (!decoded) return std::unexpected(ZVPeerRpcError::decodeFailed());
  return std::move(*decoded);
}

template <class Request, class Response>
QCoro::Task<PeerRpcResult<Response>> ZVCoreService::callPeerRpc(QString targetDeviceId,
                                                                peer_rpc::Method<Request, Response> method,
                                                                Request request) {
  const QString name = method.text();
  const QByteArray payload = support::json::encode(request);
  const auto reply = co_await callPeerRpcRaw(targetDeviceId, name, payload, method.timeoutSeconds);
  co_return decodeReply<Response>(reply);
}

template <class Request, class Response>
void ZVCoreService::notifyPeer(const QString& targetId, const peer_rpc::Method<Request, Response>& method,
                               const Request& request) {
  fireAndForget(targetId, method.text(), support::json::encode(request), method.timeoutSeconds);
}

}  // namespace zv::app::bridge
