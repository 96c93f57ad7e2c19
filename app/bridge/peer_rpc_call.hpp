#pragma once
// The typed peer-RPC call (included at the end of core_service.hpp): encode the request, make the raw call,
// decode the reply. Nothing of the service is touched after the await.
#include <utility>

#include "app/support/json.hpp"

namespace zv::app::bridge {

// The reply decoded as Response; decodeFailed when it is not one.
template <class Response>
PeerRpcResult<Response> decodeReply(const PeerRpcResult<std::string>& reply) {
  if (!reply) return std::unexpected(reply.error());
  auto decoded = support::json::decode<Response>(QByteArrayView(*reply));
  if (!decoded) return std::unexpected(ZVPeerRpcError::decodeFailed());
  return std::move(*decoded);
}

template <class Response, class Request>
QCoro::Task<PeerRpcResult<Response>> ZVCoreService::callPeerRpc(QString targetDeviceId, QString method,
                                                                Request request, double timeoutSeconds) {
  const QByteArray payload = support::json::serialize(support::json::toJson(request));
  const auto reply = co_await callPeerRpcRaw(targetDeviceId, method, payload, timeoutSeconds);
  co_return decodeReply<Response>(reply);
}

}  // namespace zv::app::bridge
