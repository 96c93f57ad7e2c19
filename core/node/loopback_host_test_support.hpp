#pragma once
// Real sessions of the session layer for the node's tests, on loopback with no STUN server: a viewer (the
// session layer's client session) that answers a host session's offer, and a host session with its viewer, which
// a test puts into the node's host slot when it needs a connected host session. The test reads what the viewer
// received.
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/messages/signaling_messages.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/client_peer_session.hpp"
#include "core/session/host_peer_session.hpp"
#include "core/session/test_support.hpp"

namespace zv::node::testing {

using Signals = rtc_session::test::Signaling;

// Loopback only, no STUN server, a fresh identity: nothing leaves the machine.
void on_loopback(rtc_session::PeerSessionConfig& config, boost::asio::any_io_executor executor, Uuid session_id,
                 Uuid local);

class LoopbackViewer {
 public:
  LoopbackViewer(boost::asio::any_io_executor executor, Uuid session_id, Uuid viewer, Uuid host);
  ~LoopbackViewer();
  LoopbackViewer(const LoopbackViewer&) = delete;
  LoopbackViewer& operator=(const LoopbackViewer&) = delete;

  // Applies what the host queued: its offer (answered at once) and its candidates.
  void receive(const std::vector<Signals::Msg>& from_host);
  // What the viewer queued for the host since the last call: its answer and candidates.
  std::vector<Signals::Msg> take() { return signals_.drain(); }
  void close() { session_->close(); }
  // Its "zv-rpc" channel while open; null otherwise.
  std::shared_ptr<p2p_rpc::DataChannel> rpc_channel() const { return session_->p2p_rpc_channel(); }

  const rtc_session::test::RecordingEvents& events() const { return *events_; }
  // The messages received on its "zv-rpc" channel, in order.
  std::vector<std::vector<std::uint8_t>> rpc_messages() const;

 private:
  struct RpcLog {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> messages;
  };
  const std::shared_ptr<rtc_session::test::RecordingEvents> events_ =
      std::make_shared<rtc_session::test::RecordingEvents>();
  const std::shared_ptr<RpcLog> rpc_ = std::make_shared<RpcLog>();
  Signals signals_;
  std::shared_ptr<rtc_session::ClientPeerSession> session_;
};

class LoopbackHost {
 public:
  // Builds the host session on executor (the node's runtime, where the node's own sessions run); its offer waits
  // for connect().
  LoopbackHost(boost::asio::any_io_executor executor, Uuid session_id, Uuid caller, Uuid host);
  // Closes both sessions.
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  // Moves the signaling between host and viewer until both report the connection and the data channels are open;
  // false if they never are.
  bool connect();
  // Ends the viewer's side: the host hears of it through its connection.
  void close_viewer() { viewer_.close(); }

  const std::shared_ptr<rtc_session::HostPeerSession>& session() const { return host_; }
  const LoopbackViewer& viewer() const { return viewer_; }

 private:
  const std::shared_ptr<rtc_session::test::RecordingEvents> host_events_ =
      std::make_shared<rtc_session::test::RecordingEvents>();
  Signals host_signals_;
  std::shared_ptr<rtc_session::HostPeerSession> host_;
  LoopbackViewer viewer_;
};

}  // namespace zv::node::testing
