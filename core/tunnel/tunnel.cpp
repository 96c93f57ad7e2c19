#include "core/tunnel/tunnel.hpp"

#include "core/session/rpc_channel.hpp"
#include "core/session/session_clock.hpp"

namespace zv::p2p_rpc {

P2pRpcTunnel::P2pRpcTunnel(Uuid tunnel_id, Uuid peer, std::shared_ptr<rtc::PeerConnection> peer_connection,
                           boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock)
    : tunnel_id_(tunnel_id),
      peer_(peer),
      peer_connection_(std::move(peer_connection)),
      clock_(std::move(clock)),
      last_activity_(std::make_shared<std::atomic<std::uint64_t>>(rtc_session::now_millis(*clock_))),
      tasks_(std::move(executor)) {}

P2pRpcTunnel::~P2pRpcTunnel() { close(); }

std::uint64_t P2pRpcTunnel::now_ms() const { return rtc_session::now_millis(*clock_); }

void P2pRpcTunnel::touch() { last_activity_->store(now_ms(), std::memory_order_relaxed); }

std::shared_ptr<DataChannel> P2pRpcTunnel::open_channel() {
  if (closed_.load(std::memory_order_acquire)) return nullptr;
  std::shared_ptr<DataChannel> view;
  {
    std::lock_guard lock(channel_mutex_);
    if (!rtc_session::is_open(channel_)) return nullptr;
    view = channel_view_;
  }
  touch();
  return view;
}

std::shared_ptr<DataChannel> P2pRpcTunnel::set_channel(std::shared_ptr<rtc::DataChannel> channel) {
  auto view = rtc_session::rpc_view(channel);
  std::lock_guard lock(channel_mutex_);
  channel_ = std::move(channel);
  channel_view_ = view;
  return view;
}

Status P2pRpcTunnel::apply_remote_description(rtc::SessionDescriptionText description) {
  auto applied = remote_.apply_description(*peer_connection_, std::move(description));
  if (!applied) return std::unexpected(applied.error());
  remote_applied_.store(true, std::memory_order_release);
  return {};
}

void P2pRpcTunnel::add_remote_candidate(rtc::IceCandidateInit candidate) {
  (void)remote_.add(*peer_connection_, std::move(candidate));
}

void P2pRpcTunnel::close() {
  closed_.store(true, std::memory_order_release);
  ready_.close();
  tasks_.abort_all();
  peer_connection_->close();
}

}  // namespace zv::p2p_rpc
