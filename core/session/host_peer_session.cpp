#include "core/session/host_peer_session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_packets.hpp"
#include "core/session/route.hpp"
#include "core/session/rpc_channel.hpp"
#include "core/session/rtc_config.hpp"
#include "core/session/session_clock.hpp"

namespace zv::rtc_session {

std::uint16_t route_fps(RouteClass route_class, std::uint16_t preferred_fps) {
  const std::uint16_t cap = route_class == RouteClass::Relay ? 30 : route_class == RouteClass::Lan ? 144 : 120;
  return std::min<std::uint16_t>(std::max<std::uint16_t>(preferred_fps, 24), cap);
}

namespace {

constexpr std::uint32_t kStartKbpsCap = 8000;

bool is_open(const std::shared_ptr<rtc::DataChannel>& channel) {
  return channel && channel->ready_state() == rtc::DataChannelState::Open;
}

}  // namespace

HostPeerSession::HostPeerSession(HostSessionConfig config, SignalingSender signaling)
    : config_(std::move(config)),
      signaling_(std::move(signaling)),
      tasks_(std::make_shared<runtime::TaskSet>(config_.executor)),
      last_activity_ms_(std::make_shared<std::atomic<std::uint64_t>>(now_millis(*config_.clock))),
      target_kbps_(std::make_shared<std::atomic<std::uint32_t>>(
          std::min(config_.policy.p2p_max_kbps, kStartKbpsCap))),
      congestion_(std::min(config_.policy.p2p_max_kbps, kStartKbpsCap)) {}

HostPeerSession::~HostPeerSession() { close(); }

Result<std::shared_ptr<HostPeerSession>> HostPeerSession::create(HostSessionConfig config, SignalingSender signaling) {
  std::shared_ptr<HostPeerSession> session(new HostPeerSession(std::move(config), std::move(signaling)));
  if (auto built = session->build(); !built) {
    session->close();
    return std::unexpected(built.error());
  }
  return session;
}

Status HostPeerSession::build() {
  auto api = build_webrtc_api(config_.executor, config_.filters);
  if (!api) return std::unexpected(api.error());
  auto pc = (*api)->create_peer_connection(build_rtc_config(config_.turn));
  if (!pc) return std::unexpected(pc.error());
  peer_connection_ = std::move(*pc);

  auto ctrl = peer_connection_->create_data_channel("zv-ctrl");
  if (!ctrl) return std::unexpected(ctrl.error());
  auto fast = peer_connection_->create_data_channel("zv-fast", {.ordered = false, .max_retransmits = 0, .max_packet_life_time_ms = std::nullopt, .protocol = {}});
  if (!fast) return std::unexpected(fast.error());
  auto rpc = peer_connection_->create_data_channel("zv-rpc");
  if (!rpc) return std::unexpected(rpc.error());
  ctrl_dc_ = std::move(*ctrl);
  fast_dc_ = std::move(*fast);
  rpc_dc_ = std::move(*rpc);
  rpc_view_ = rpc_view(rpc_dc_);
  if (config_.attach_rpc) config_.attach_rpc(rpc_view_, last_activity_ms_);

  const std::weak_ptr<HostPeerSession> weak = weak_from_this();
  // Every message on either channel is a sign of life, stamped before it is handled.
  ctrl_dc_->on_message([weak](rtc::DataChannelMessage message) {
    if (auto self = weak.lock()) {
      self->last_activity_ms_->store(now_millis(*self->config_.clock), std::memory_order_relaxed);
      self->on_ctrl_message(std::move(message.data));
    }
  });
  fast_dc_->on_message([weak](rtc::DataChannelMessage message) {
    if (auto self = weak.lock()) {
      self->last_activity_ms_->store(now_millis(*self->config_.clock), std::memory_order_relaxed);
      self->on_fast_message(std::move(message.data));
    }
  });

  install_p2p_first_ice_trickle(*peer_connection_, {.session_id = config_.session_id,
                                                    .peer_device_id = config_.caller_device_id,
                                                    .signaling = signaling_,
                                                    .events = config_.events,
                                                    .connected_once = connected_once_,
                                                    .session_ended = session_ended_,
                                                    .analytics = nullptr,
                                                    .relay_hold = config_.quick_reconnect ? std::chrono::milliseconds(0) : kRelayHold,
                                                    .tasks = tasks_,
                                                    .clock = config_.clock});

  peer_connection_->on_selected_candidate_pair_change([weak](ice::CandidatePairPtr pair) {
    if (auto self = weak.lock()) self->on_selected_pair_change(pair);
  });
  peer_connection_->on_peer_connection_state_change([weak](rtc::PeerConnectionState state) {
    if (auto self = weak.lock()) self->on_connection_state(state);
  });
  tasks_->spawn(watch_connect(weak, config_.clock), "host connect watchdog");

  auto offer = peer_connection_->create_offer();
  if (!offer) return std::unexpected(offer.error());
  if (auto set = peer_connection_->set_local_description(*offer); !set) return set;

  const auto signed_by = config_.identity->sign_rtc_sdp(config_.session_id, "offer", config_.local_device_id,
                                                        config_.caller_device_id, offer->sdp);
  // A closed queue drops the offer; the watchdog then ends the session.
  (void)signaling_.send(messages::client_to_server::RtcSdp{
      config_.session_id, config_.caller_device_id, "offer", std::move(offer->sdp), signed_by.signer_pubkey,
      signed_by.signature});
  return {};
}

Status HostPeerSession::apply_remote_answer(std::string sdp) {
  std::vector<rtc::IceCandidateInit> pending;
  {
    // The flag and the drain sit under the list's lock so that a candidate never slips between them.
    std::lock_guard lock(pending_mutex_);
    if (remote_description_set_.load()) return {};
    if (auto set = peer_connection_->set_remote_description({rtc::SdpType::Answer, std::move(sdp)}); !set) {
      return set;
    }
    remote_description_set_.store(true);
    pending.swap(pending_remote_candidates_);
  }
  for (const auto& candidate : pending) (void)peer_connection_->add_ice_candidate(candidate);
  return {};
}

Status HostPeerSession::add_remote_candidate(rtc::IceCandidateInit candidate) {
  {
    std::lock_guard lock(pending_mutex_);
    if (!remote_description_set_.load()) {
      pending_remote_candidates_.push_back(std::move(candidate));
      return {};
    }
  }
  return peer_connection_->add_ice_candidate(candidate);
}

void HostPeerSession::close() {
  session_ended_->store(true, std::memory_order_release);
  tasks_->abort_all();
  if (peer_connection_) peer_connection_->close();
}

std::optional<std::string> HostPeerSession::local_description() const {
  if (!peer_connection_) return std::nullopt;
  auto description = peer_connection_->local_description();
  if (!description) return std::nullopt;
  return std::move(description->sdp);
}

std::shared_ptr<p2p_rpc::DataChannel> HostPeerSession::p2p_rpc_channel() const {
  if (route_is_relay_->load() || !is_open(rpc_dc_)) return nullptr;
  return rpc_view_;
}

bool HostPeerSession::is_live_and_active(std::uint64_t window_ms) const {
  if (session_ended_->load()) return false;
  const std::uint64_t now = now_millis(*config_.clock);
  const bool recent = now == 0 || saturating_elapsed(now, last_activity_ms_->load(std::memory_order_relaxed)) <=
                                      window_ms;
  const bool up = connected_once_->load(std::memory_order_acquire) ||
                  peer_connection_->connection_state() == rtc::PeerConnectionState::Connected;
  return recent && up;
}

void HostPeerSession::send_on(HostChannel channel, std::span<const std::uint8_t> bytes) const {
  const auto& dc = channel == HostChannel::ctrl ? ctrl_dc_ : fast_dc_;
  if (is_open(dc)) (void)dc->send(bytes);
}

void HostPeerSession::publish_locked(const RateChange& change) {
  if (!change.changed) return;
  target_kbps_->store(change.kbps);
  config_.events->on_host_bitrate_changed(change.kbps, route_is_relay_->load());
}

void HostPeerSession::on_ctrl_message(std::vector<std::uint8_t> bytes) {
  auto packet = messages::ReliableInputPacket::decode(bytes);
  if (!packet) return;
  using P = messages::ReliableInputPacket;
  if (std::holds_alternative<P::RequestKeyframe>(packet->value)) {
    {
      std::lock_guard lock(congestion_mutex_);
      publish_locked(congestion_.on_pli_received(now_millis(*config_.clock)));
    }
    config_.events->on_host_reliable_input(std::move(*packet));
  } else if (auto* stream = std::get_if<P::StreamConfig>(&packet->value)) {
    std::lock_guard lock(congestion_mutex_);
    if (congestion_.set_user_ceiling(stream->kbps)) publish_locked({true, congestion_.current_kbps()});
  } else if (auto* background = std::get_if<P::Backgrounded>(&packet->value)) {
    client_backgrounded_.store(background->backgrounded);
  } else if (!std::holds_alternative<P::Keepalive>(packet->value)) {
    config_.events->on_host_reliable_input(std::move(*packet));
  }
}

void HostPeerSession::on_fast_message(std::vector<std::uint8_t> bytes) {
  auto packet = messages::FastInputPacket::decode(bytes);
  if (!packet) return;
  using P = messages::FastInputPacket;
  if (auto* report = std::get_if<P::NetworkFeedback>(&packet->value)) {
    std::lock_guard lock(congestion_mutex_);
    publish_locked(congestion_.on_network_feedback(report->rtt_us, report->loss_events, report->recv_kbps,
                                                   now_millis(*config_.clock)));
  } else if (auto* ping = std::get_if<P::Ping>(&packet->value)) {
    // A lost pong only costs the client one round-trip sample.
    const auto pong = messages::HostEventPacket{messages::HostEventPacket::Pong{ping->client_time_us}}.encode();
    (void)fast_dc_->send(pong);
  } else {
    config_.events->on_host_fast_input(*packet);
  }
}

void HostPeerSession::on_connection_state(rtc::PeerConnectionState state) {
  if (state == rtc::PeerConnectionState::Failed || state == rtc::PeerConnectionState::Closed) {
    // A close of our own has set the flag first and stays silent here.
    if (session_ended_->exchange(true, std::memory_order_acq_rel)) return;
    tasks_->abort_all();
    peer_connection_->close();
    if (config_.on_ended) config_.on_ended(std::string(kPeerConnectionClosedReason));
    return;
  }
  if (state != rtc::PeerConnectionState::Connected) return;
  last_activity_ms_->store(now_millis(*config_.clock), std::memory_order_relaxed);
  if (connected_once_->exchange(true, std::memory_order_acq_rel)) return;
  on_first_connect();
}

void HostPeerSession::on_first_connect() {
  std::string key{kDefaultRouteKey};
  RouteLabel label = kDefaultRouteLabel;
  std::string detail;
  if (auto pair = peer_connection_->selected_candidate_pair()) {
    key = selected_route(*pair);
    label = classify_candidate_pair(*pair);
    detail = format_route_detail(*pair);
  }
  const RouteClass route = route_class(key);
  route_is_relay_->store(label.is_relay);
  route_class_.store(route);

  const auto& policy = config_.policy;
  const RouteProfile profile = route_profile(route, label.label, policy.p2p_max_kbps, policy.relay_max_kbps);
  const std::uint16_t fps = route_fps(route, config_.preferred_fps);
  {
    std::lock_guard lock(congestion_mutex_);
    congestion_.configure_route(route, profile.start_kbps, profile.floor_kbps, profile.max_kbps,
                                now_millis(*config_.clock));
  }
  target_kbps_->store(profile.start_kbps);

  auto& events = *config_.events;
  if (!detail.empty()) events.on_signaling_state(true, fmt::format("rtc_diag:选中候选对 {} ({})", detail, key));
  events.on_signaling_state(true, fmt::format("rtc_route:{}", label.label));
  events.on_host_bitrate_changed(profile.start_kbps, label.is_relay);
  events.on_host_session_started(config_.session_id.to_string(), config_.caller_name, fps, profile.start_kbps,
                                 label.is_relay);
}

void HostPeerSession::on_selected_pair_change(const ice::CandidatePairPtr& pair) {
  if (!pair || !connected_once_->load(std::memory_order_acquire) || session_ended_->load()) return;
  const std::string_view key = selected_route(*pair);
  const RouteLabel label = classify_candidate_pair(*pair);
  const RouteClass route = route_class(key);
  const bool was_relay = route_is_relay_->exchange(label.is_relay);
  route_class_.store(route);
  if (!was_relay || label.is_relay) return;

  const auto& policy = config_.policy;
  const RouteProfile profile =
      route_profile(route, label.label, policy.p2p_max_kbps, policy.relay_max_kbps, /*stream_relay_row=*/false);
  {
    std::lock_guard lock(congestion_mutex_);
    congestion_.configure_route(route, profile.start_kbps, profile.floor_kbps, profile.max_kbps,
                                now_millis(*config_.clock));
  }
  target_kbps_->store(profile.start_kbps);
  auto& events = *config_.events;
  if (const std::string detail = format_route_detail(*pair); !detail.empty()) {
    events.on_signaling_state(true, fmt::format("rtc_diag:无感升级候选对 {} ({})", detail, key));
  }
  events.on_signaling_state(true, fmt::format("rtc_route:{} (已无感升级)", label.label));
  events.on_host_bitrate_changed(profile.start_kbps, false);
  events.on_host_reliable_input({messages::ReliableInputPacket::RequestKeyframe{}});
}

boost::asio::awaitable<void> HostPeerSession::watch_connect(std::weak_ptr<HostPeerSession> weak,
                                                            std::shared_ptr<runtime::Clock> clock) {
  co_await clock->sleep_for(kConnectWatchdog);
  auto self = weak.lock();
  if (!self || self->connected_once_->load(std::memory_order_acquire)) co_return;
  if (self->session_ended_->exchange(true, std::memory_order_acq_rel)) co_return;
  // Ended before the application heard of a start: nothing is reported to it, but the caller learns that the
  // session is over and the owner drops it, so no dead session stays behind.
  self->peer_connection_->close();
  (void)self->signaling_.send(
      messages::client_to_server::EndSession{self->config_.session_id, std::string(kHostConnectTimeoutReason)});
  if (self->config_.on_ended) self->config_.on_ended(std::nullopt);
}

}  // namespace zv::rtc_session
