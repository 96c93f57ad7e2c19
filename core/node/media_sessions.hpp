#pragma once
// What the node needs of the media-session subsystem: the host and client sides of one remote-desktop session,
// and the slot that holds the active one of each role.
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "core/messages/input_packets.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

class PeerSession {
 public:
  virtual ~PeerSession() = default;
  virtual Uuid session_id() const = 0;
  virtual Uuid peer_device_id() const = 0;
  // Marks the session closed, stops its tasks and closes its peer connection; reports nothing.
  virtual boost::asio::awaitable<void> close() = 0;
  // Not closed, connected (or its media path up), and data from the peer within window_ms.
  virtual bool is_live_and_active(std::int64_t window_ms) const = 0;
  // The route goes through a TURN relay (the host knows it from its route, the client from the host's statistics).
  virtual bool relayed() const = 0;
  // The "zv-rpc" channel while it is open and the route is not relayed; null otherwise.
  virtual std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const = 0;
};

class HostPeerSession : public PeerSession {};

class ClientPeerSession : public PeerSession {
 public:
  // Send one packet on "zv-fast" or "zv-ctrl"; nothing without an open channel, a send error is dropped.
  virtual boost::asio::awaitable<void> send_fast(messages::FastInputPacket packet) = 0;
  virtual boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket packet) = 0;
};

// At most one active session of a role. Whoever takes a session out closes it and reports its end; a taker that
// found a session earlier takes it only if it is still that very session, so it never ends a newer one.
template <class S>
class SessionSlot {
 public:
  std::shared_ptr<S> get() const {
    std::lock_guard lock(mutex_);
    return session_;
  }
  // Puts session in; returns the one it replaced.
  std::shared_ptr<S> replace(std::shared_ptr<S> session) {
    std::lock_guard lock(mutex_);
    std::swap(session_, session);
    return session;
  }
  std::shared_ptr<S> take() { return replace(nullptr); }
  // Takes the session out only if it is still expected.
  bool take_if(const std::shared_ptr<S>& expected) {
    std::lock_guard lock(mutex_);
    if (!expected || session_ != expected) return false;
    session_.reset();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<S> session_;
};

}  // namespace zv::node
