#include "core/session/host_peer_session.hpp"

#include <algorithm>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_packets.hpp"
#include "core/messages/input_stages.hpp"
#include "core/session/route.hpp"
#include "core/session/rpc_channel.hpp"
#include "core/session/session_clock.hpp"

namespace zv::rtc_session {

std::uint16_t route_fps(RouteClass route_class, std::uint16_t preferred_fps) {
  const std::uint16_t cap = route_class == RouteClass::Relay ? 30 : route_class == RouteClass::Lan ? 144 : 120;
  return std::min<std::uint16_t>(std::max<std::uint16_t>(preferred_fps, 24), cap);
}

namespace {

constexpr std::uint32_t kStartKbpsCap = 8000;

}  // namespace

HostPeerSession::HostPeerSession(HostSessionConfig config, SignalingSender signaling)
    : config_(std::move(config)),
      signaling_(std::move(signaling)),
      cells_(config_.executor, config_.clock),
      media_(std::make_shared<HostSendPath>(config_.events, config_.clock,
                                            std::min(config_.policy.p2p_max_kbps, kStartKbpsCap),
                                            cells_.session_ended(), cells_.connected_once())) {}

HostPeerSession::~HostPeerSession() { close(); }

Result<std::shared_ptr<HostPeerSession>> HostPeerSession::create(HostSessionConfig config, SignalingSender signaling) {
  std::shared_ptr<HostPeerSession> session(new HostPeerSession(std::move(config), std::move(signaling)));
  if (auto built = session->build(); !built) {
    session->close();
    return std::unexpected(built.error());
  }
  return session;
}

Status HostPeerSession::add_tracks() {
  auto& tasks = *cells_.tasks();
  auto video = peer_connection_->add_track(
      rtc::LocalTrack::create({"video/HEVC", 90000, 0, {}, {}}, "zv-video", "zvremote-stream"));
  if (!video) return std::unexpected(video.error());
  tasks.spawn(HostSendPath::run_video_rtcp(media_, *video), "host video rtcp");
  tasks.spawn(HostSendPath::run_video_feedback(media_, *video), "host video feedback");
  auto audio = peer_connection_->add_track(
      rtc::LocalTrack::create({"audio/opus", 48000, 2, {}, {}}, "zv-audio", "zvremote-stream"));
  if (!audio) return std::unexpected(audio.error());
  tasks.spawn(HostSendPath::drain_rtcp(*audio), "host audio rtcp");
  tasks.spawn(HostSendPath::drain_feedback(*audio), "host audio feedback");
  tasks.spawn(HostSendPath::run_video_writer(media_, (*video)->track()), "host video writer");
  tasks.spawn(HostSendPath::run_audio_writer(media_, (*audio)->track()), "host audio writer");
  return {};
}

Status HostPeerSession::build() {
  auto pc = open_peer_connection(config_.executor, config_.filters,
                                 build_rtc_config(config_.turn, config_.default_stun_urls));
  if (!pc) return std::unexpected(pc.error());
  peer_connection_ = std::move(*pc);
  if (auto tracks = add_tracks(); !tracks) return tracks;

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
  if (config_.attach_rpc) config_.attach_rpc(rpc_view_, cells_.last_activity_ms());

  const std::weak_ptr<HostPeerSession> weak = weak_from_this();
  ctrl_dc_->on_message(weakly(weak, &HostPeerSession::on_ctrl_message));
  fast_dc_->on_message(weakly(weak, &HostPeerSession::on_fast_message));
  install_p2p_first_ice_trickle(*peer_connection_,
                                cells_.trickle(config_.session_id, config_.caller_device_id, signaling_,
                                               config_.events, nullptr, config_.quick_reconnect));
  peer_connection_->on_selected_candidate_pair_change(weakly(weak, &HostPeerSession::on_selected_pair_change));
  peer_connection_->on_peer_connection_state_change(weakly(weak, &HostPeerSession::on_connection_state));
  cells_.tasks()->spawn(watch_connect(weak, config_.clock), "host connect watchdog");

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
  auto applied = remote_candidates_.apply_description(*peer_connection_, {rtc::SdpType::Answer, std::move(sdp)});
  if (!applied) return std::unexpected(applied.error());
  return {};
}

Status HostPeerSession::add_remote_candidate(rtc::IceCandidateInit candidate) {
  return remote_candidates_.add(*peer_connection_, std::move(candidate));
}

void HostPeerSession::close() { cells_.shut(peer_connection_.get()); }

std::optional<std::string> HostPeerSession::local_description() const {
  if (!peer_connection_) return std::nullopt;
  auto description = peer_connection_->local_description();
  if (!description) return std::nullopt;
  return std::move(description->sdp);
}

std::shared_ptr<p2p_rpc::DataChannel> HostPeerSession::p2p_rpc_channel() const {
  if (media_->relayed() || !is_open(rpc_dc_)) return nullptr;
  return rpc_view_;
}

bool HostPeerSession::is_live_and_active(std::uint64_t window_ms) const {
  return cells_.live_and_active(peer_connection_.get(), window_ms);
}

void HostPeerSession::send_on(HostChannel channel, std::span<const std::uint8_t> bytes) const {
  const auto& dc = channel == HostChannel::ctrl ? ctrl_dc_ : fast_dc_;
  if (is_open(dc)) (void)dc->send(bytes);
}

void HostPeerSession::on_ctrl_message(rtc::DataChannelMessage message) {
  // Every message is a sign of life, stamped before it is handled.
  cells_.touch();
  auto packet = messages::ReliableInputPacket::decode(message.data);
  if (!packet) return;
  using P = messages::ReliableInputPacket;
  if (std::holds_alternative<P::RequestKeyframe>(packet->value)) {
    media_->on_keyframe_request();
  } else if (auto* stream = std::get_if<P::StreamConfig>(&packet->value)) {
    media_->set_user_ceiling(stream->kbps);
  } else if (auto* background = std::get_if<P::Backgrounded>(&packet->value)) {
    media_->set_backgrounded(background->backgrounded);
  } else if (!std::holds_alternative<P::Keepalive>(packet->value)) {
    config_.events->on_host_reliable_input(std::move(*packet));
  }
}

void HostPeerSession::on_fast_message(rtc::DataChannelMessage message) {
  cells_.touch();
  auto packet = messages::FastInputPacket::decode(message.data);
  if (!packet) return;
  using P = messages::FastInputPacket;
  if (auto* report = std::get_if<P::NetworkFeedback>(&packet->value)) {
    media_->on_receiver_report(report->rtt_us, report->loss_events, report->recv_kbps);
  } else if (auto* ping = std::get_if<P::Ping>(&packet->value)) {
    // A lost pong only costs the client one round-trip sample.
    const auto pong = messages::HostEventPacket{messages::HostEventPacket::Pong{ping->client_time_us}}.encode();
    (void)fast_dc_->send(pong);
  } else {
    messages::mark_input_stage(messages::InputStage::Received, *packet);
    config_.events->on_host_fast_input(*packet);
  }
}

void HostPeerSession::on_connection_state(rtc::PeerConnectionState state) {
  switch (state) {
    case rtc::PeerConnectionState::Failed:
    case rtc::PeerConnectionState::Closed:
      // A close of our own has set the flag first and stays silent here.
      return end_on_its_own(kPeerConnectionClosedReason, false);
    case rtc::PeerConnectionState::Disconnected:
      cells_.tasks()->spawn(watch_peer_closed(weak_from_this(), config_.clock), "host peer closed watch");
      return;
    case rtc::PeerConnectionState::Connected:
      cells_.touch();
      if (cells_.connect_first()) on_first_connect();
      return;
    default: return;
  }
}

void HostPeerSession::end_on_its_own(std::string_view reason, bool tell_server) {
  if (!cells_.end_first()) return;
  if (tell_server) {
    (void)signaling_.send(messages::client_to_server::EndSession{config_.session_id, std::string(reason)});
  }
  cells_.shut(peer_connection_.get());
  if (config_.on_ended) config_.on_ended(std::string(reason));
}

boost::asio::awaitable<void> HostPeerSession::watch_client_activity(std::weak_ptr<HostPeerSession> weak,
                                                                    std::shared_ptr<runtime::Clock> clock,
                                                                    ClientActivityLimits limits) {
  runtime::Interval tick(clock, kClientActivityTick);
  for (;;) {
    co_await tick.tick();
    auto self = weak.lock();
    if (!self || self->cells_.ended()) co_return;
    const std::uint64_t now = self->cells_.now_ms();
    if (now == 0) continue;  // a clock before the epoch says nothing about the client
    const std::uint64_t idle = saturating_elapsed(now, self->cells_.last_activity_ms()->load());
    if (auto reason = client_activity_end(limits, idle, self->media_->backgrounded())) {
      self->end_on_its_own(*reason, true);
      co_return;
    }
  }
}

boost::asio::awaitable<void> HostPeerSession::watch_peer_closed(std::weak_ptr<HostPeerSession> weak,
                                                                std::shared_ptr<runtime::Clock> clock) {
  co_await clock->sleep_for(kHostDisconnectGrace);
  auto self = weak.lock();
  if (!self || self->cells_.ended()) co_return;
  const auto state = self->peer_connection_->connection_state();
  // The link came back in time.
  if (state == rtc::PeerConnectionState::New || state == rtc::PeerConnectionState::Connecting ||
      state == rtc::PeerConnectionState::Connected) {
    co_return;
  }
  self->end_on_its_own(kPeerConnectionClosedReason, false);
}

void HostPeerSession::on_first_connect() {
  const SelectedRoute route = current_route(*peer_connection_);
  const RouteClass route_class_code = route_class(route.key);
  const auto& policy = config_.policy;
  const RouteProfile profile =
      route_profile(route_class_code, route.label.label, policy.p2p_max_kbps, policy.relay_max_kbps);
  media_->configure_route(route_class_code, route.label.is_relay, profile);

  auto& events = *config_.events;
  report_route_detail(events, "选中候选对", route);
  report_route_label(events, route);
  events.on_host_bitrate_changed(media_->target_kbps(), route.label.is_relay);
  events.on_host_session_started(config_.session_id.to_string(), config_.caller_name,
                                 route_fps(route_class_code, config_.preferred_fps), media_->target_kbps(),
                                 route.label.is_relay);
  cells_.tasks()->spawn(watch_client_activity(weak_from_this(), config_.clock,
                                              client_activity_limits(route.label.is_relay)),
                        "client activity watch");
}

void HostPeerSession::on_selected_pair_change(const ice::CandidatePairPtr& pair) {
  if (!pair || !cells_.was_connected() || cells_.ended()) return;
  const SelectedRoute route = describe_route(*pair);
  const RouteClass route_class_code = route_class(route.key);
  const bool was_relay = media_->relayed();
  const bool upgrade = was_relay && !route.label.is_relay;
  const bool fallback = !was_relay && route.label.is_relay;
  if (!upgrade && !fallback) {
    // Same kind of road: the limits stay, only the class that paces the video follows the pair.
    media_->configure_class(route_class_code);
    return;
  }
  const auto& policy = config_.policy;
  // After an upgrade the relay's stream row no longer applies; a fall back to the relay takes the relay's limits
  // at once, so that the encoder does not flood the server.
  const RouteProfile profile = route_profile(route_class_code, route.label.label, policy.p2p_max_kbps,
                                             policy.relay_max_kbps, /*stream_relay_row=*/fallback);
  media_->configure_route(route_class_code, route.label.is_relay, profile);
  auto& events = *config_.events;
  if (fallback) {
    report_route_label(events, route);
    events.on_host_bitrate_changed(media_->target_kbps(), true);
    return;
  }
  report_route_detail(events, "无感升级候选对", route);
  report_route_label(events, route, " (已无感升级)");
  events.on_host_bitrate_changed(media_->target_kbps(), false);
  events.on_host_reliable_input({messages::ReliableInputPacket::RequestKeyframe{}});
}

boost::asio::awaitable<void> HostPeerSession::watch_connect(std::weak_ptr<HostPeerSession> weak,
                                                            std::shared_ptr<runtime::Clock> clock) {
  co_await clock->sleep_for(kConnectWatchdog);
  auto self = weak.lock();
  if (!self || self->cells_.was_connected() || !self->cells_.end_first()) co_return;
  // Ended before the application heard of a start: nothing is reported to it, but the caller learns that the
  // session is over and the owner drops it, so no dead session stays behind.
  self->peer_connection_->close();
  (void)self->signaling_.send(
      messages::client_to_server::EndSession{self->config_.session_id, std::string(kHostConnectTimeoutReason)});
  if (self->config_.on_ended) self->config_.on_ended(std::nullopt);
}

}  // namespace zv::rtc_session
