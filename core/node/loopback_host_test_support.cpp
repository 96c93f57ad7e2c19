#include "core/node/loopback_host_test_support.hpp"

#include <cstdlib>

#include "core/node/node_test_support.hpp"

namespace zv::node::testing {
namespace {

namespace c2s = messages::client_to_server;

std::shared_ptr<e2ee::DeviceIdentity> new_identity() {
  auto identity = e2ee::DeviceIdentity::new_random();
  if (!identity) std::abort();
  return std::move(*identity);
}

// Loopback only, and no STUN server: nothing leaves the machine.
void on_loopback(rtc_session::PeerSessionConfig& config, boost::asio::any_io_executor executor, Uuid session_id,
                 Uuid local) {
  config.executor = std::move(executor);
  config.filters = rtc_session::NetworkFilters::loopback_for_tests();
  config.default_stun_urls = {};
  config.identity = new_identity();
  config.session_id = session_id;
  config.local_device_id = local;
}

// Hands what one side queued to the other.
template <class To>
void deliver(runtime::Receiver<messages::ClientToServerMsg>& from, To& to) {
  while (auto msg = from.try_recv()) {
    if (auto* sdp = std::get_if<c2s::RtcSdp>(&*msg)) {
      if constexpr (std::is_same_v<To, rtc_session::HostPeerSession>) {
        (void)to.apply_remote_answer(sdp->sdp);
      } else {
        (void)to.apply_remote_offer(sdp->sdp);
      }
    } else if (auto* candidate = std::get_if<c2s::RtcIceCandidate>(&*msg)) {
      (void)to.add_remote_candidate({candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index,
                                     std::nullopt});
    }
  }
}

}  // namespace

LoopbackHost::LoopbackHost(boost::asio::any_io_executor executor, Uuid session_id, Uuid caller, Uuid host)
    : executor_(std::move(executor)), session_id_(session_id), caller_(caller), host_id_(host) {
  rtc_session::HostSessionConfig config;
  on_loopback(config, executor_, session_id_, host_id_);
  config.events = host_events_;
  config.caller_device_id = caller_;
  config.caller_name = "Viewer";
  config.policy = {20000, 4000, 60, false};
  config.preferred_fps = 60;
  auto built = rtc_session::HostPeerSession::create(std::move(config), host_signals_.sender);
  if (!built) std::abort();
  host_ = std::move(*built);
}

LoopbackHost::~LoopbackHost() {
  host_->close();
  if (viewer_) viewer_->close();
}

bool LoopbackHost::connect() {
  rtc_session::ClientSessionConfig config;
  on_loopback(config, executor_, session_id_, caller_);
  config.events = viewer_events_;
  config.host_device_id = host_id_;
  config.host_name = "Host";
  config.attach_rpc = [log = viewer_rpc_](std::shared_ptr<p2p_rpc::DataChannel> channel, auto) {
    channel->on_message([log](std::vector<std::uint8_t> message) {
      std::lock_guard lock(log->mutex);
      log->messages.push_back(std::move(message));
    });
  };
  auto built = rtc_session::ClientPeerSession::create(std::move(config), viewer_signals_.sender);
  if (!built) return false;
  viewer_ = std::move(*built);
  return eventually([&] {
    pump();
    return !host_events_->started().empty() && !viewer_events_->connected().empty();
  });
}

void LoopbackHost::pump() {
  deliver(host_signals_.receiver, *viewer_);
  deliver(viewer_signals_.receiver, *host_);
}

void LoopbackHost::close_viewer() { viewer_->close(); }

std::vector<std::vector<std::uint8_t>> LoopbackHost::viewer_rpc_messages() const {
  std::lock_guard lock(viewer_rpc_->mutex);
  return viewer_rpc_->messages;
}

}  // namespace zv::node::testing
