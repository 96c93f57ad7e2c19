#include "core/node/rtc_media_factory.hpp"

#include <utility>

#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "core/node/session_lifecycle.hpp"
#include "core/session/client_peer_session.hpp"
#include "core/session/host_peer_session.hpp"

namespace zv::node {
namespace {

// The node's client session over the client session of core/session.
class RtcClientSession : public ClientPeerSession {
 public:
  void attach(std::shared_ptr<rtc_session::ClientPeerSession> session) { session_ = std::move(session); }

  Uuid session_id() const override { return session_->session_id(); }
  Uuid peer_device_id() const override { return session_->peer_device_id(); }
  boost::asio::awaitable<void> close() override {
    session_->close();
    co_return;
  }
  bool is_live_and_active(std::int64_t window_ms) const override {
    return session_->is_live_and_active(live_window(window_ms));
  }
  bool relayed() const override { return session_->relayed(); }
  std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const override { return session_->p2p_rpc_channel(); }
  boost::asio::awaitable<Status> add_remote_candidate(IceCandidateRecord candidate) override {
    co_return session_->add_remote_candidate(candidate_init(std::move(candidate)));
  }
  boost::asio::awaitable<void> send_fast(messages::FastInputPacket packet) override {
    session_->send_fast(packet);
    co_return;
  }
  boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket packet) override {
    session_->send_ctrl(packet);
    co_return;
  }
  std::uint64_t fast_buffered_amount() const override { return session_->fast_buffered_amount(); }
  boost::asio::awaitable<Status> apply_remote_offer(std::string sdp) override {
    co_return session_->apply_remote_offer(std::move(sdp));
  }
  boost::asio::awaitable<void> sign_local_answer() override {
    session_->sign_local_answer();
    co_return;
  }

 private:
  std::shared_ptr<rtc_session::ClientPeerSession> session_;
};

// Hands a session's "zv-rpc" channel to the node's routing, authenticated to peer.
rtc_session::RpcAttach rpc_attach(std::weak_ptr<NodeState> weak, Uuid peer) {
  return [weak = std::move(weak), peer](std::shared_ptr<p2p_rpc::DataChannel> channel,
                                        std::shared_ptr<std::atomic<std::uint64_t>> last_activity) {
    if (auto node = weak.lock()) attach_rpc_channel(node, std::move(channel), peer, std::move(last_activity));
  };
}

// Where a session that ended on its own leaves its slot; the node-side session is known only once it is built.
template <class S>
struct SelfEnd {
  std::mutex mutex;
  std::weak_ptr<S> session;

  // Whoever takes the session out of its slot first ends it: this hook or the node's own end paths, never both.
  static rtc_session::SelfEnded hook(std::weak_ptr<NodeState> weak, std::shared_ptr<SelfEnd> end) {
    return [weak = std::move(weak), end = std::move(end)](std::optional<std::string> reason) {
      auto node = weak.lock();
      std::shared_ptr<S> session;
      {
        std::lock_guard lock(end->mutex);
        session = end->session.lock();
      }
      if (!node || !session || !slot_of<S>(*node).take_if(session)) return;
      spawn_finish_session<S>(node, std::move(session), std::move(reason));
    };
  }
  void set(const std::shared_ptr<S>& built) {
    std::lock_guard lock(mutex);
    session = built;
  }
};

class RtcMediaFactory : public MediaSessionFactory {
 public:
  RtcMediaFactory(std::weak_ptr<NodeState> node, rtc_session::NetworkFilters filters,
                  std::vector<std::string> default_stun_urls)
      : node_(std::move(node)), filters_(std::move(filters)), default_stun_urls_(std::move(default_stun_urls)) {}

  boost::asio::awaitable<Result<std::shared_ptr<HostPeerSession>>> create_host_session(
      HostSessionParams params) override {
    auto node = node_.lock();
    if (!node) co_return fail("node is gone");
    auto end = std::make_shared<SelfEnd<HostPeerSession>>();
    rtc_session::HostSessionConfig config;
    fill_common(config, *node, params, params.caller_device_id, SelfEnd<HostPeerSession>::hook(node_, end));
    config.caller_device_id = params.caller_device_id;
    config.caller_name = std::move(params.caller_device_name);
    config.policy = params.policy;
    config.preferred_fps = params.preferred_fps;
    auto built = rtc_session::HostPeerSession::create(std::move(config), std::move(params.signaling));
    if (!built) co_return std::unexpected(built.error());
    end->set(*built);
    co_return std::move(*built);
  }

  boost::asio::awaitable<Result<std::shared_ptr<ClientPeerSession>>> create_client_session(
      ClientSessionParams params) override {
    auto node = node_.lock();
    if (!node) co_return fail("node is gone");
    auto end = std::make_shared<SelfEnd<ClientPeerSession>>();
    auto wrapper = std::make_shared<RtcClientSession>();
    rtc_session::ClientSessionConfig config;
    fill_common(config, *node, params, params.host_device_id, SelfEnd<ClientPeerSession>::hook(node_, end));
    config.host_device_id = params.host_device_id;
    config.host_name = std::move(params.host_name);
    config.backgrounded = wrapper->backgrounded;
    config.foreground_since_ms = wrapper->foreground_since_ms;
    auto built = rtc_session::ClientPeerSession::create(std::move(config), std::move(params.signaling));
    if (!built) co_return std::unexpected(built.error());
    wrapper->attach(std::move(*built));
    end->set(wrapper);
    co_return wrapper;
  }

 private:
  // The fields both sides' sessions take from the node and the dial.
  template <typename Params>
  void fill_common(rtc_session::PeerSessionConfig& config, NodeState& node, Params& params, const Uuid& peer,
                   rtc_session::SelfEnded on_ended) const {
    config.executor = node.runtime->executor();
    config.filters = filters_;
    config.clock = node.clock;
    config.identity = std::move(params.identity);
    config.events = std::move(params.events);
    config.attach_rpc = rpc_attach(node_, peer);
    config.session_id = params.session_id;
    config.local_device_id = params.local_device_id;
    config.turn = std::move(params.turn);
    config.default_stun_urls = default_stun_urls_;
    config.quick_reconnect = params.fast_reconnect;
    config.on_ended = std::move(on_ended);
  }

  const std::weak_ptr<NodeState> node_;
  const rtc_session::NetworkFilters filters_;
  const std::vector<std::string> default_stun_urls_;
};

}  // namespace

std::shared_ptr<MediaSessionFactory> rtc_media_factory(std::weak_ptr<NodeState> node,
                                                       rtc_session::NetworkFilters filters,
                                                       std::vector<std::string> default_stun_urls) {
  return std::make_shared<RtcMediaFactory>(std::move(node), std::move(filters), std::move(default_stun_urls));
}

}  // namespace zv::node
