#pragma once
// One peer RPC tunnel: a data-only peer connection to one device carrying the "zv-rpc" channel, with what its
// handlers, watchdog and callers share. The manager's table holds it; closing is final.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/peer_session_core.hpp"

namespace zv::p2p_rpc {

// Remote candidates one tunnel keeps until its remote description is set; more are dropped.
inline constexpr std::size_t kMaxTunnelEarlyCandidates = 64;

class P2pRpcTunnel {
 public:
  P2pRpcTunnel(Uuid tunnel_id, Uuid peer, std::shared_ptr<rtc::PeerConnection> peer_connection,
               boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);
  ~P2pRpcTunnel();  // closes
  P2pRpcTunnel(const P2pRpcTunnel&) = delete;
  P2pRpcTunnel& operator=(const P2pRpcTunnel&) = delete;

  const Uuid& tunnel_id() const { return tunnel_id_; }
  const Uuid& peer_device_id() const { return peer_; }
  rtc::PeerConnection& peer_connection() const { return *peer_connection_; }

  // The "zv-rpc" channel while the tunnel is not closed and the channel is open (a use: stamps last activity).
  std::shared_ptr<DataChannel> open_channel();
  bool is_alive_or_connecting() const { return !closed_.load(std::memory_order_acquire); }
  // Stores the tunnel's channel (an inbound tunnel's replaces an earlier one); the peer RPC view of it.
  std::shared_ptr<DataChannel> set_channel(std::shared_ptr<rtc::DataChannel> channel);

  // Wall ms of the last use or received message; the RPC handlers stamp it too.
  const std::shared_ptr<std::atomic<std::uint64_t>>& last_activity() const { return last_activity_; }
  void touch();
  std::uint64_t now_ms() const;

  // Set once when the channel opens or the tunnel closes; a waiter that looks after that sees it at once.
  const runtime::CloseToken& ready() const { return ready_; }
  void wake_waiters() const { ready_.close(); }

  // The peer's offer or answer, once; the candidates kept until then follow in arrival order.
  Status apply_remote_description(rtc::SessionDescriptionText description);
  bool remote_description_applied() const { return remote_applied_.load(std::memory_order_acquire); }
  // Adds the candidate now, or keeps it (a bounded number) until the description is set; failures are ignored.
  void add_remote_candidate(rtc::IceCandidateInit candidate);

  // The watchdog and other tasks of the tunnel; aborted on close.
  runtime::TaskSet& tasks() { return tasks_; }

  // Marks the tunnel closed, wakes every waiter, aborts its tasks and closes the connection. Idempotent.
  void close();

 private:
  const Uuid tunnel_id_;
  const Uuid peer_;
  const std::shared_ptr<rtc::PeerConnection> peer_connection_;
  const std::shared_ptr<runtime::Clock> clock_;
  const std::shared_ptr<std::atomic<std::uint64_t>> last_activity_;
  mutable std::mutex channel_mutex_;
  std::shared_ptr<rtc::DataChannel> channel_;
  std::shared_ptr<DataChannel> channel_view_;
  runtime::CloseToken ready_;
  rtc_session::RemoteCandidates remote_{kMaxTunnelEarlyCandidates};
  std::atomic<bool> remote_applied_{false};
  std::atomic<bool> closed_{false};
  runtime::TaskSet tasks_;
};

}  // namespace zv::p2p_rpc
