#include "core/tunnel/tunnel_manager.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"
#include "core/session/route.hpp"
#include "core/session/rtc_config.hpp"

namespace zv::p2p_rpc {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
constexpr std::string_view kModule = "p2p_rpc";
constexpr std::string_view kRpcLabel = "zv-rpc";
// A decoding error quotes the text it tripped on, which the peer chose.
constexpr std::size_t kLoggedErrorMax = 200;

void close_in_task(const boost::asio::any_io_executor& executor, std::shared_ptr<P2pRpcTunnel> tunnel) {
  if (!tunnel) return;
  // Never inside the connection's own handler or the tunnel's own task: the last holder may be the closer.
  runtime::spawn(
      executor,
      [](std::shared_ptr<P2pRpcTunnel> t) -> boost::asio::awaitable<void> {
        t->close();
        co_return;
      }(std::move(tunnel)),
      "p2p tunnel close");
}

// What a tunnel's connection-state handler and watchdog share; holds the tunnel weakly.
struct Lifecycle {
  std::weak_ptr<P2pRpcTunnel> tunnel;
  Uuid peer;
  Uuid tunnel_id;
  std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TunnelTable> table;
  std::shared_ptr<RetryCooldowns> cooldowns;  // outbound tunnels only
  std::shared_ptr<rtc_session::EventSink> events;
  std::shared_ptr<runtime::Clock> clock;
  boost::asio::any_io_executor executor;
  bool report_ready = false;

  std::uint64_t now_ms() const { return static_cast<std::uint64_t>(std::max<std::int64_t>(clock->wall_millis(), 0)); }

  // Takes this tunnel (never a newer one to the same peer) out of the table and closes it.
  void remove_and_close() const {
    table->remove_if(peer, tunnel_id);
    close_in_task(executor, tunnel.lock());
  }
  // A connection that never came up keeps new outbound attempts off for a while.
  void cool_down_unless_connected() const {
    if (cooldowns && !connected->load(std::memory_order_acquire)) {
      const auto now = now_ms();
      cooldowns->set(peer, now + kTunnelRetryCooldownMs, now);
    }
  }

  void on_connected() const {
    if (connected->exchange(true, std::memory_order_acq_rel)) return;
    if (cooldowns) cooldowns->clear(peer);
    if (!report_ready) return;
    std::string_view label = kTunnelDefaultRouteLabel;
    if (auto t = tunnel.lock()) {
      if (auto pair = t->peer_connection().selected_candidate_pair()) {
        label = rtc_session::classify_candidate_pair(*pair).label;
      }
    }
    events->on_signaling_state(true, std::string(kTunnelReadyPrefix) + std::string(label));
  }

  void on_state(rtc::PeerConnectionState state) const {
    switch (state) {
      case rtc::PeerConnectionState::Connected: return on_connected();
      case rtc::PeerConnectionState::Disconnected:
      case rtc::PeerConnectionState::Failed:
      case rtc::PeerConnectionState::Closed: {
        // The Closed that our own close causes (perhaps long after it) changes nothing more.
        auto t = tunnel.lock();
        if (!t || !t->is_alive_or_connecting()) return;
        cool_down_unless_connected();
        return remove_and_close();
      }
      default: return;
    }
  }
};

boost::asio::awaitable<void> watchdog(Lifecycle life) {
  co_await life.clock->sleep_for(kTunnelConnectDeadline);
  if (!life.connected->load(std::memory_order_acquire)) {
    life.cool_down_unless_connected();
    life.remove_and_close();
    co_return;
  }
  for (;;) {
    co_await life.clock->sleep_for(kTunnelIdleCheck);
    auto tunnel = life.tunnel.lock();
    if (!tunnel || !tunnel->is_alive_or_connecting()) co_return;
    const std::uint64_t now = life.now_ms();
    const std::uint64_t last = tunnel->last_activity()->load(std::memory_order_relaxed);
    if (now > last && now - last > kTunnelIdleLimitMs) {
      runtime::trace::info(kModule, "Closing idle P2P tunnel", {{"peer_id", life.peer.to_string()}});
      tunnel.reset();
      life.remove_and_close();
      co_return;
    }
  }
}

rtc::IceCandidateInit candidate_init(const TunnelIce& ice) {
  return {ice.candidate, ice.sdp_mid, ice.sdp_mline_index, std::nullopt};
}

}  // namespace

P2pRpcTunnelManager::P2pRpcTunnelManager(TunnelManagerConfig config, HostGuard guard,
                                         std::shared_ptr<e2ee::DeviceIdentity> identity)
    : config_(std::move(config)),
      // Fail closed: a manager nobody gave a guard serves no peer until remote control is allowed.
      host_guard_(guard ? std::move(guard) : std::make_shared<std::atomic<bool>>(false)),
      identity_(std::move(identity)) {}

P2pRpcTunnelManager::~P2pRpcTunnelManager() {
  for (auto& tunnel : outbound_->take_all()) tunnel->close();
  for (auto& tunnel : inbound_->take_all()) tunnel->close();
}

Result<std::shared_ptr<P2pRpcTunnelManager>> P2pRpcTunnelManager::create(TunnelManagerConfig config) {
  return with_host_guard(std::move(config), nullptr);
}

Result<std::shared_ptr<P2pRpcTunnelManager>> P2pRpcTunnelManager::with_host_guard(TunnelManagerConfig config,
                                                                                  HostGuard guard) {
  auto identity = e2ee::DeviceIdentity::new_random();
  if (!identity) return std::unexpected(identity.error());
  return with_host_guard_and_identity(std::move(config), std::move(guard), std::move(*identity));
}

std::shared_ptr<P2pRpcTunnelManager> P2pRpcTunnelManager::with_host_guard_and_identity(
    TunnelManagerConfig config, HostGuard guard, std::shared_ptr<e2ee::DeviceIdentity> identity) {
  return std::shared_ptr<P2pRpcTunnelManager>(
      new P2pRpcTunnelManager(std::move(config), std::move(guard), std::move(identity)));
}

void P2pRpcTunnelManager::set_local_device_id(const Uuid& device_id) {
  std::lock_guard lock(local_mutex_);
  local_device_id_ = device_id;
}

Uuid P2pRpcTunnelManager::local_device_id() const {
  std::lock_guard lock(local_mutex_);
  return local_device_id_;
}

std::uint64_t P2pRpcTunnelManager::now_ms() const {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(config_.clock->wall_millis(), 0));
}

std::shared_ptr<DataChannel> P2pRpcTunnelManager::get_open_dc(const Uuid& peer) const {
  if (auto channel = outbound_->open_channel(peer)) return channel;
  return inbound_->open_channel(peer);
}

void P2pRpcTunnelManager::close_inbound() {
  auto taken = inbound_->take_all();
  early_.clear();
  for (auto& tunnel : taken) close_in_task(config_.executor, std::move(tunnel));
}

void P2pRpcTunnelManager::close_all() {
  auto taken = outbound_->close();
  for (auto& tunnel : inbound_->close()) taken.push_back(std::move(tunnel));
  early_.clear();
  cooldowns_->clear_all();
  for (auto& tunnel : taken) close_in_task(config_.executor, std::move(tunnel));
}

void P2pRpcTunnelManager::close_peer(const Uuid& peer) {
  cooldowns_->clear(peer);
  for (const auto& table : {outbound_, inbound_}) {
    const auto tunnel = table->get(peer);
    if (!tunnel) continue;
    if (auto removed = table->remove_if(peer, tunnel->tunnel_id())) close_in_task(config_.executor, std::move(removed));
  }
}

void P2pRpcTunnelManager::close_later(std::shared_ptr<P2pRpcTunnel> tunnel) const {
  close_in_task(config_.executor, std::move(tunnel));
}

Result<std::shared_ptr<rtc::PeerConnection>> P2pRpcTunnelManager::open_connection() const {
  return rtc_session::open_peer_connection(config_.executor, config_.filters,
                                           rtc_session::build_p2p_only_rtc_config(config_.default_stun_urls));
}

void P2pRpcTunnelManager::wire_tunnel_lifecycle(const std::shared_ptr<P2pRpcTunnel>& tunnel,
                                                std::shared_ptr<TunnelTable> table,
                                                std::shared_ptr<RetryCooldowns> cooldowns,
                                                std::shared_ptr<rtc_session::EventSink> events, bool report_ready) {
  Lifecycle life{.tunnel = tunnel,
                 .peer = tunnel->peer_device_id(),
                 .tunnel_id = tunnel->tunnel_id(),
                 .table = std::move(table),
                 .cooldowns = std::move(cooldowns),
                 .events = std::move(events),
                 .clock = config_.clock,
                 .executor = config_.executor,
                 .report_ready = report_ready};
  tunnel->peer_connection().on_peer_connection_state_change(
      [life](rtc::PeerConnectionState state) { life.on_state(state); });
  tunnel->tasks().spawn(watchdog(std::move(life)), "p2p tunnel watchdog");
}

std::shared_ptr<P2pRpcTunnel> P2pRpcTunnelManager::open_outbound(const std::shared_ptr<rtc_session::EventSink>& events,
                                                                 const SignalingQueue& signaling, const Uuid& peer) {
  const std::uint64_t now = now_ms();
  const Uuid tunnel_id = Uuid::new_v4();
  std::shared_ptr<P2pRpcTunnel> tunnel;
  const auto give_up = [&](std::string_view step, const Error& error) -> std::shared_ptr<P2pRpcTunnel> {
    runtime::trace::warn(kModule, "P2P tunnel set-up failed",
                         {{"peer_id", peer.to_string()}, {"step", step}, {"error", error.message}});
    cooldowns_->set(peer, now + kTunnelRetryCooldownMs, now);
    close_later(std::move(tunnel));
    return nullptr;
  };

  auto pc = open_connection();
  if (!pc) return give_up("peer connection", pc.error());
  auto dc = (*pc)->create_data_channel(std::string(kRpcLabel));
  if (!dc) return give_up("data channel", dc.error());
  tunnel = std::make_shared<P2pRpcTunnel>(tunnel_id, peer, *pc, config_.executor, config_.clock);
  auto view = tunnel->set_channel(*dc);
  auto ice = install_ordered_ice_sender(**pc, tunnel_id, peer, signaling);
  auto offer = (*pc)->create_offer();
  if (!offer) return give_up("offer", offer.error());
  if (auto set = (*pc)->set_local_description(*offer); !set) return give_up("local description", set.error());

  // Into the table only now, ready to send: a set-up that another call began meanwhile is joined, and a close of
  // the peer's tunnels cannot catch this one half made (its failure would keep new attempts off for long).
  auto joined = outbound_->insert_unless_live(tunnel);
  close_later(std::move(joined.displaced));
  if (joined.current != tunnel) {
    close_later(std::move(tunnel));
    return std::move(joined.current);
  }
  if (config_.attach_rpc) config_.attach_rpc(view, peer, tunnel->last_activity());
  (*dc)->on_open([weak = std::weak_ptr<P2pRpcTunnel>(tunnel)] {
    if (auto t = weak.lock()) {
      t->touch();
      t->wake_waiters();
    }
  });
  wire_tunnel_lifecycle(tunnel, outbound_, cooldowns_, events, true);
  const auto signed_by = identity_->sign_p2p_sdp(tunnel_id, "offer", local_device_id(), peer, offer->sdp);
  const TunnelOffer message{tunnel_id, std::move(offer->sdp), signed_by.signer_pubkey, signed_by.signature};
  outbound_->send_while_current(peer, tunnel_id, [&] {
    send_sig_payload(signaling, peer, message);
    ice->flush();
  });
  return tunnel;
}

boost::asio::awaitable<std::shared_ptr<DataChannel>> P2pRpcTunnelManager::start_tunnel(
    std::shared_ptr<P2pRpcTunnelManager> self, std::shared_ptr<rtc_session::EventSink> events,
    SignalingQueue signaling, Uuid peer, std::chrono::milliseconds wait) {
  if (auto channel = self->get_open_dc(peer)) co_return channel;
  auto tunnel = self->outbound_->get(peer);
  if (!tunnel || !tunnel->is_alive_or_connecting()) {
    if (self->cooldowns_->blocked(peer, self->now_ms())) co_return nullptr;
    tunnel = self->open_outbound(events, signaling, peer);
    if (!tunnel) co_return nullptr;
  }
  if (wait <= std::chrono::milliseconds::zero()) co_return tunnel->open_channel();
  if (auto channel = tunnel->open_channel()) co_return channel;
  // The ready token stays set once set, so a wake between the look above and this wait is not lost.
  const runtime::CloseToken ready = tunnel->ready();
  co_await (ready.wait() || self->config_.clock->sleep_for(wait));
  co_return tunnel->open_channel();
}

void P2pRpcTunnelManager::handle_tunnel_signal(const std::shared_ptr<rtc_session::EventSink>& events,
                                               const SignalingQueue& signaling, const Uuid& from,
                                               std::string_view payload_text) {
  auto payload = read_signal_payload(payload_text);
  if (!payload) {
    runtime::trace::debug(kModule, "Ignored malformed P2P tunnel signal",
                          {{"peer_id", from.to_string()}, {"error", runtime::trace::received(payload.error().message, kLoggedErrorMax)}});
    return;
  }
  if (auto* offer = std::get_if<TunnelOffer>(&*payload)) {
    on_offer(events, signaling, from, *offer);
  } else if (auto* answer = std::get_if<TunnelAnswer>(&*payload)) {
    on_answer(events, from, *answer);
  } else {
    on_ice(from, std::get<TunnelIce>(*payload));
  }
}

void P2pRpcTunnelManager::report_pinned(rtc_session::EventSink& events, const Uuid& from,
                                        const std::optional<std::string>& key) const {
  if (key) events.on_signaling_state(true, fmt::format("peer_key_pinned:{}:{}", from.to_string(), *key));
}

void P2pRpcTunnelManager::on_offer(const std::shared_ptr<rtc_session::EventSink>& events,
                                   const SignalingQueue& signaling, const Uuid& from, const TunnelOffer& offer) {
  if (!host_guard_->load()) return;
  const Uuid local = local_device_id();
  auto pinned = identity_->verify_and_pin_p2p_sdp(offer.tunnel_id, "offer", from, local, offer.sdp,
                                                  offer.signer_pubkey, offer.sdp_sig);
  if (!pinned) {
    runtime::trace::warn(kModule, "Rejected P2P tunnel offer from " + from.to_string() + ": " + pinned.error().message);
    return;
  }
  report_pinned(*events, from, *pinned);
  const auto failed = [&](std::string_view step, const Error& error) {
    // A tunnel inserted already is closed by its watchdog.
    runtime::trace::warn(kModule, "P2P tunnel answer failed",
                         {{"peer_id", from.to_string()}, {"step", step}, {"error", error.message}});
  };

  auto pc = open_connection();
  if (!pc) return failed("peer connection", pc.error());
  auto tunnel = std::make_shared<P2pRpcTunnel>(offer.tunnel_id, from, *pc, config_.executor, config_.clock);
  (*pc)->on_data_channel([weak = std::weak_ptr<P2pRpcTunnel>(tunnel), attach = config_.attach_rpc,
                          from](std::shared_ptr<rtc::DataChannel> channel) {
    auto t = weak.lock();
    if (!t || channel->label() != kRpcLabel) return;
    auto view = t->set_channel(channel);
    if (attach) attach(view, from, t->last_activity());
    channel->on_open([weak] {
      if (auto opened = weak.lock()) opened->wake_waiters();
    });
  });
  auto ice = install_ordered_ice_sender(**pc, offer.tunnel_id, from, signaling);
  auto displaced = inbound_->insert(tunnel);
  close_later(displaced);
  if (displaced == tunnel) return;
  wire_tunnel_lifecycle(tunnel, inbound_, nullptr, events, false);

  // The candidates that came before the offer go in after it, in arrival order.
  for (auto& candidate : early_.take(offer.tunnel_id)) tunnel->add_remote_candidate(std::move(candidate));
  if (auto applied = tunnel->apply_remote_description({rtc::SdpType::Offer, offer.sdp}); !applied) {
    return failed("remote description", applied.error());
  }
  auto answer = (*pc)->create_answer();
  if (!answer) return failed("answer", answer.error());
  if (auto set = (*pc)->set_local_description(*answer); !set) return failed("local description", set.error());
  const auto signed_by = identity_->sign_p2p_sdp(offer.tunnel_id, "answer", local, from, answer->sdp);
  send_sig_payload(signaling, from,
                   TunnelAnswer{offer.tunnel_id, std::move(answer->sdp), signed_by.signer_pubkey, signed_by.signature});
  ice->flush();
}

void P2pRpcTunnelManager::on_answer(const std::shared_ptr<rtc_session::EventSink>& events, const Uuid& from,
                                    const TunnelAnswer& answer) {
  auto pinned = identity_->verify_and_pin_p2p_sdp(answer.tunnel_id, "answer", from, local_device_id(), answer.sdp,
                                                  answer.signer_pubkey, answer.sdp_sig);
  auto tunnel = outbound_->get(from, answer.tunnel_id);
  if (!pinned) {
    runtime::trace::warn(kModule,
                         "Rejected P2P tunnel answer from " + from.to_string() + ": " + pinned.error().message);
    // Only the set-up the answer names ends: a forged answer can neither close another tunnel nor a live one.
    if (tunnel && !tunnel->remote_description_applied()) close_later(outbound_->remove_if(from, answer.tunnel_id));
    return;
  }
  report_pinned(*events, from, *pinned);
  if (!tunnel) return;
  if (auto applied = tunnel->apply_remote_description({rtc::SdpType::Answer, answer.sdp}); !applied) {
    runtime::trace::warn(kModule, "P2P tunnel answer not applied",
                         {{"peer_id", from.to_string()}, {"error", applied.error().message}});
  }
}

void P2pRpcTunnelManager::on_ice(const Uuid& from, const TunnelIce& ice) {
  if (is_relay_candidate(ice.candidate)) return;
  auto tunnel = outbound_->get(from, ice.tunnel_id);
  if (!tunnel) tunnel = inbound_->get(from, ice.tunnel_id);
  if (tunnel) {
    tunnel->add_remote_candidate(candidate_init(ice));
  } else {
    early_.add(ice.tunnel_id, candidate_init(ice));
  }
}

}  // namespace zv::p2p_rpc
