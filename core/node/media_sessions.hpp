#pragma once
// What the node needs of the media-session subsystem: the client side of one remote-desktop session (the host
// side is the session layer's), the factory that builds both, and the slot that holds the active one of each role.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_packets.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"

#include "core/messages/signaling_records.hpp"
#include "core/node/event_callback.hpp"
#include "core/node/link_queues.hpp"
#include "core/node/ordered_work.hpp"
#include "core/node/peer_rpc_services.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/host_peer_session.hpp"

namespace zv::node {

// A remote ICE candidate as the signaling carries it (no username fragment).
struct IceCandidateRecord {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  friend bool operator==(const IceCandidateRecord&, const IceCandidateRecord&) = default;
};

class PeerSession {
 public:
  virtual ~PeerSession() = default;
  virtual Uuid session_id() const = 0;
  // On the host the caller, on the client the host.
  virtual Uuid peer_device_id() const = 0;
  // Marks the session closed, stops its tasks and closes its peer connection; reports nothing.
  virtual boost::asio::awaitable<void> close() = 0;
  // Not closed, connected (or its media path up), and data from the peer within window_ms.
  virtual bool is_live_and_active(std::int64_t window_ms) const = 0;
  // The route goes through a TURN relay (the host knows it from its route, the client from the host's statistics).
  virtual bool relayed() const = 0;
  // The "zv-rpc" channel while it is open and the route is not relayed; null otherwise.
  virtual std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const = 0;

  // Adds the candidate, or keeps it until the remote description is applied.
  virtual boost::asio::awaitable<Status> add_remote_candidate(IceCandidateRecord candidate) = 0;
};

// The host's side is the session layer's own session, held and called as it is.
using rtc_session::HostPeerSession;

class ClientPeerSession : public PeerSession {
 public:
  // Send one packet on "zv-fast" or "zv-ctrl"; nothing without an open channel, a send error is dropped.
  virtual boost::asio::awaitable<void> send_fast(messages::FastInputPacket packet) = 0;
  virtual boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket packet) = 0;
  // Bytes handed to "zv-fast" and not yet on the wire; 0 without the channel.
  virtual std::uint64_t fast_buffered_amount() const = 0;
  // Applies the host's offer, answers it and sends the signed answer to the host.
  virtual boost::asio::awaitable<Status> apply_remote_offer(std::string sdp) = 0;
  // Signs the current local answer again and sends it, when there is one.
  virtual boost::asio::awaitable<void> sign_local_answer() = 0;

  // Shared with the session's handlers: the viewer is in the background, and since when it is in front (ms).
  const std::shared_ptr<std::atomic<bool>> backgrounded = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<std::uint64_t>> foreground_since_ms =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Background and foreground changes, applied one after the other in the order they were made.
  OrderedWork<bool> background_changes;
};

// What a host session is built from.
struct HostSessionParams {
  SignalingSendQueue signaling;
  std::shared_ptr<CoreEventCallback> events;
  HostSwitch host_enabled;
  std::shared_ptr<e2ee::DeviceIdentity> identity;
  Uuid session_id;
  Uuid local_device_id;
  Uuid caller_device_id;
  std::string caller_device_name;
  messages::TurnCredentials turn;
  messages::BandwidthPolicy policy;
  std::uint16_t preferred_fps = 0;
  // The caller is reconnecting: its relayed candidates go out without the hold-back.
  bool fast_reconnect = false;
};

// What a client session is built from.
struct ClientSessionParams {
  SignalingSendQueue signaling;
  std::shared_ptr<CoreEventCallback> events;
  std::shared_ptr<e2ee::DeviceIdentity> identity;
  Uuid session_id;
  Uuid local_device_id;
  Uuid host_device_id;
  std::string host_name;
  messages::TurnCredentials turn;
  bool fast_reconnect = false;
};

// The error of a session setup when the node was built without a media-session factory.
inline constexpr const char* kNoMediaSessions = "media sessions are not available";

// Builds the media sessions. The node never builds peer connections itself.
class MediaSessionFactory {
 public:
  virtual ~MediaSessionFactory() = default;
  // A host session with its peer connection, tracks and data channels, whose signed offer is already queued
  // for the caller; or the error whose text becomes the reason of "reject_session".
  virtual boost::asio::awaitable<Result<std::shared_ptr<HostPeerSession>>> create_host_session(
      HostSessionParams params) = 0;
  // A client session with its handlers and handshake watcher running; or the error reported as its end.
  virtual boost::asio::awaitable<Result<std::shared_ptr<ClientPeerSession>>> create_client_session(
      ClientSessionParams params) = 0;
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
  // Takes the session out when its id is session_id.
  std::shared_ptr<S> take_by_id(const Uuid& session_id) {
    std::lock_guard lock(mutex_);
    if (!session_ || session_->session_id() != session_id) return nullptr;
    return std::exchange(session_, nullptr);
  }
  // The session when its id is session_id.
  std::shared_ptr<S> get_by_id(const Uuid& session_id) const {
    std::lock_guard lock(mutex_);
    return session_ && session_->session_id() == session_id ? session_ : nullptr;
  }
  // Runs f on the session (or null) while holding the lock; f must not wait or call back.
  template <class F>
  auto with_locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f(session_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<S> session_;
};

}  // namespace zv::node
