#include "core/node/rtc_tunnels.hpp"

#include <utility>

#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "core/tunnel/tunnel_manager.hpp"

namespace zv::node {
namespace {

class RtcTunnels final : public P2pRpcTunnelManager {
 public:
  explicit RtcTunnels(std::shared_ptr<p2p_rpc::P2pRpcTunnelManager> manager) : manager_(std::move(manager)) {}

  void set_local_device_id(const Uuid& device_id) override { manager_->set_local_device_id(device_id); }
  std::shared_ptr<p2p_rpc::DataChannel> get_open_dc(const Uuid& device) override {
    return manager_->get_open_dc(device);
  }
  boost::asio::awaitable<std::shared_ptr<p2p_rpc::DataChannel>> start_tunnel(
      const Uuid& device, std::chrono::milliseconds wait, SignalingSendQueue signaling,
      std::shared_ptr<CoreEventCallback> events) override {
    return p2p_rpc::P2pRpcTunnelManager::start_tunnel(manager_, std::move(events), std::move(signaling), device, wait);
  }
  boost::asio::awaitable<void> handle_tunnel_signal(const Uuid& from, std::string payload_json,
                                                    SignalingSendQueue signaling,
                                                    std::shared_ptr<CoreEventCallback> events) override {
    manager_->handle_tunnel_signal(events, signaling, from, payload_json);
    co_return;
  }
  void close_inbound() override { manager_->close_inbound(); }
  void close_all() override { manager_->close_all(); }
  void close_peer(const Uuid& device) override { manager_->close_peer(device); }

 private:
  const std::shared_ptr<p2p_rpc::P2pRpcTunnelManager> manager_;
};

}  // namespace

std::shared_ptr<P2pRpcTunnelManager> rtc_tunnel_manager(const std::shared_ptr<NodeState>& node,
                                                        rtc_session::NetworkFilters filters,
                                                        std::vector<std::string> default_stun_urls) {
  p2p_rpc::TunnelManagerConfig config;
  config.executor = node->runtime->executor();
  config.clock = node->clock;
  config.filters = std::move(filters);
  config.default_stun_urls = std::move(default_stun_urls);
  config.attach_rpc = [weak = std::weak_ptr<NodeState>(node)](
                          std::shared_ptr<p2p_rpc::DataChannel> channel, const Uuid& peer,
                          std::shared_ptr<std::atomic<std::uint64_t>> last_activity) {
    if (auto state = weak.lock()) attach_rpc_channel(state, std::move(channel), peer, std::move(last_activity));
  };
  return std::make_shared<RtcTunnels>(
      p2p_rpc::P2pRpcTunnelManager::with_host_guard_and_identity(std::move(config), node->host_enabled, node->identity));
}

}  // namespace zv::node
