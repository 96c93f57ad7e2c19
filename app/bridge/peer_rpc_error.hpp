#pragma once
// The one error of every peer-RPC call of the application, with its user text.
#include <expected>

#include <QString>

namespace zv::app::bridge {

struct ZVPeerRpcError {
  enum class Kind { remoteError, disconnected, timeout, decodeFailed };
  Kind kind = Kind::disconnected;
  QString remoteText;  // remoteError only

  static ZVPeerRpcError remote(QString text) { return {Kind::remoteError, std::move(text)}; }
  static ZVPeerRpcError disconnected() { return {Kind::disconnected, {}}; }
  static ZVPeerRpcError timeout() { return {Kind::timeout, {}}; }
  static ZVPeerRpcError decodeFailed() { return {Kind::decodeFailed, {}}; }

  // The text shown to the user.
  QString errorDescription() const;
  friend bool operator==(const ZVPeerRpcError&, const ZVPeerRpcError&) = default;
};

template <class T>
using PeerRpcResult = std::expected<T, ZVPeerRpcError>;

}  // namespace zv::app::bridge
