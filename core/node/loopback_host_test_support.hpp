#pragma once
// A real host session of the session layer for the node's tests, and the viewer it can connect to over loopback:
// what a test puts into the node's host slot when it needs a host session. The viewer is the session layer's
// own client session, whose reports the test reads.
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/messages/signaling_messages.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/client_peer_session.hpp"
#include "core/session/host_peer_session.hpp"
#include "core/session/test_support.hpp"

namespace zv::node::testing {

class LoopbackHost {
 public:
  // Builds the host session on executor (the node's runtime, as the node's own sessions run); its offer waits for
  // connect().
  LoopbackHost(boost::asio::any_io_executor executor, Uuid session_id, Uuid caller, Uuid host);
  // Closes both sessions.
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  // Builds the viewer and moves the signaling between the two until both report the connection; false if they
  // never do.
  bool connect();
  // Ends the viewer's side: the host hears of it through its connection.
  void close_viewer();

  const std::shared_ptr<rtc_session::HostPeerSession>& session() const { return host_; }
  const rtc_session::test::RecordingEvents& viewer() const { return *viewer_events_; }
  const rtc_session::test::RecordingEvents& host_reports() const { return *host_events_; }
  // The messages the viewer received on its "zv-rpc" channel, in order.
  std::vector<std::vector<std::uint8_t>> viewer_rpc_messages() const;

 private:
  using Msg = messages::ClientToServerMsg;
  struct Signals {
    Signals() : Signals(runtime::unbounded_channel<Msg>()) {}
    explicit Signals(std::pair<rtc_session::SignalingSender, runtime::Receiver<Msg>> channel)
        : sender(std::move(channel.first)), receiver(std::move(channel.second)) {}
    rtc_session::SignalingSender sender;
    runtime::Receiver<Msg> receiver;
  };
  void pump();

  const boost::asio::any_io_executor executor_;
  const Uuid session_id_;
  const Uuid caller_;
  const Uuid host_id_;
  std::shared_ptr<rtc_session::test::RecordingEvents> host_events_ =
      std::make_shared<rtc_session::test::RecordingEvents>();
  std::shared_ptr<rtc_session::test::RecordingEvents> viewer_events_ =
      std::make_shared<rtc_session::test::RecordingEvents>();
  Signals host_signals_;
  Signals viewer_signals_;
  std::shared_ptr<rtc_session::HostPeerSession> host_;
  std::shared_ptr<rtc_session::ClientPeerSession> viewer_;
  struct RpcLog {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> messages;
  };
  const std::shared_ptr<RpcLog> viewer_rpc_ = std::make_shared<RpcLog>();
};

}  // namespace zv::node::testing
