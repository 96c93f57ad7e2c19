#include "core/node/loopback_host_test_support.hpp"

#include <cstdlib>
#include <type_traits>

#include "core/node/node_test_support.hpp"

namespace zv::node::testing {
namespace {

namespace c2s = messages::client_to_server;

template <class T>
std::shared_ptr<T> built_or_abort(Result<std::shared_ptr<T>> built) {
  if (!built) std::abort();
  return std::move(*built);
}

// Applies one message of the other side: its description or a candidate.
template <class To>
void apply(To& to, const messages::ClientToServerMsg& msg) {
  if (const auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) {
    if constexpr (std::is_same_v<To, rtc_session::HostPeerSession>) {
      (void)to.apply_remote_answer(sdp->sdp);
    } else {
      (void)to.apply_remote_offer(sdp->sdp);
    }
  } else if (const auto* candidate = std::get_if<c2s::RtcIceCandidate>(&msg)) {
    (void)to.add_remote_candidate({candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index,
                                   std::nullopt});
  }
}

}  // namespace

void on_loopback(rtc_session::PeerSessionConfig& config, boost::asio::any_io_executor executor, Uuid session_id,
                 Uuid local) {
  config.executor = std::move(executor);
  config.filters = rtc_session::NetworkFilters::loopback_for_tests();
  config.default_stun_urls = {};
  config.identity = built_or_abort(e2ee::DeviceIdentity::new_random());
  config.session_id = session_id;
  config.local_device_id = local;
}

LoopbackViewer::LoopbackViewer(boost::asio::any_io_executor executor, Uuid session_id, Uuid viewer, Uuid host) {
  rtc_session::ClientSessionConfig config;
  on_loopback(config, std::move(executor), session_id, viewer);
  config.events = events_;
  config.host_device_id = host;
  config.host_name = "Host";
  config.attach_rpc = [log = rpc_](std::shared_ptr<p2p_rpc::DataChannel> channel, auto) {
    channel->on_message([log](std::vector<std::uint8_t> message) {
      std::lock_guard lock(log->mutex);
      log->messages.push_back(std::move(message));
    });
  };
  session_ = built_or_abort(rtc_session::ClientPeerSession::create(std::move(config), signals_.sender));
}

LoopbackViewer::~LoopbackViewer() { session_->close(); }

void LoopbackViewer::receive(const std::vector<Signals::Msg>& from_host) {
  for (const auto& msg : from_host) apply(*session_, msg);
}

std::vector<std::vector<std::uint8_t>> LoopbackViewer::rpc_messages() const {
  std::lock_guard lock(rpc_->mutex);
  return rpc_->messages;
}

LoopbackHost::LoopbackHost(boost::asio::any_io_executor executor, Uuid session_id, Uuid caller, Uuid host)
    : viewer_(executor, session_id, caller, host) {
  rtc_session::HostSessionConfig config;
  on_loopback(config, std::move(executor), session_id, host);
  config.events = host_events_;
  config.caller_device_id = caller;
  config.caller_name = "Viewer";
  config.policy = {20000, 4000, 60, false};
  config.preferred_fps = 60;
  host_ = built_or_abort(rtc_session::HostPeerSession::create(std::move(config), host_signals_.sender));
}

LoopbackHost::~LoopbackHost() { host_->close(); }

bool LoopbackHost::connect() {
  return eventually([&] {
    viewer_.receive(host_signals_.drain());
    for (const auto& msg : viewer_.take()) apply(*host_, msg);
    // "zv-ctrl" is open both ways once the viewer's first keyframe request has arrived.
    return !host_events_->started().empty() && !viewer_.events().connected().empty() &&
           !host_events_->reliable_inputs().empty() && host_->p2p_rpc_channel() && viewer_.rpc_channel();
  });
}

}  // namespace zv::node::testing
