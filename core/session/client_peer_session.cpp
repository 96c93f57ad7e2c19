#include "core/session/client_peer_session.hpp"

#include <algorithm>
#include <limits>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_stages.hpp"
#include "core/session/route.hpp"
#include "core/session/rpc_channel.hpp"
#include "core/session/session_clock.hpp"

namespace zv::rtc_session {
namespace {

constexpr std::chrono::milliseconds kChannelPoll{50};

bool is_closed(const std::shared_ptr<rtc::DataChannel>& channel) {
  return channel->ready_state() == rtc::DataChannelState::Closed;
}

template <class T>
T saturate(std::uint64_t value) {
  return static_cast<T>(std::min<std::uint64_t>(value, std::numeric_limits<T>::max()));
}

}  // namespace

ClientPeerSession::ClientPeerSession(ClientSessionConfig config, SignalingSender signaling)
    : config_(std::move(config)),
      signaling_(std::move(signaling)),
      cells_(config_.executor, config_.clock),
      analytics_(std::make_shared<ClientAnalyticsCounters>(config_.clock->monotonic())) {}

// Without close() the session ends silently: no final record from a session nobody closed.
ClientPeerSession::~ClientPeerSession() { cells_.shut(peer_connection_.get()); }

Result<std::shared_ptr<ClientPeerSession>> ClientPeerSession::create(ClientSessionConfig config, SignalingSender signaling) {
  std::shared_ptr<ClientPeerSession> session(new ClientPeerSession(std::move(config), std::move(signaling)));
  if (auto built = session->build(); !built) {
    session->cells_.shut(session->peer_connection_.get());
    return std::unexpected(built.error());
  }
  return session;
}

Status ClientPeerSession::build() {
  auto pc = open_peer_connection(config_.executor, config_.filters,
                                 build_rtc_config(config_.turn, config_.default_stun_urls));
  if (!pc) return std::unexpected(pc.error());
  peer_connection_ = std::move(*pc);

  const std::weak_ptr<ClientPeerSession> weak = weak_from_this();
  peer_connection_->on_data_channel(weakly(weak, &ClientPeerSession::on_data_channel));
  peer_connection_->on_track(weakly(weak, &ClientPeerSession::on_remote_track));
  install_p2p_first_ice_trickle(*peer_connection_,
                                cells_.trickle(config_.session_id, config_.host_device_id, signaling_,
                                               config_.events, analytics_, config_.quick_reconnect));
  peer_connection_->on_selected_candidate_pair_change(weakly(weak, &ClientPeerSession::on_selected_pair_change));
  peer_connection_->on_peer_connection_state_change(weakly(weak, &ClientPeerSession::on_connection_state));
  cells_.tasks()->spawn(watch_handshake_timeout(weak, config_.clock), "client handshake timeout");
  return {};
}

Status ClientPeerSession::apply_remote_offer(std::string sdp) {
  auto applied = remote_candidates_.apply_description(*peer_connection_, {rtc::SdpType::Offer, std::move(sdp)});
  if (!applied) return std::unexpected(applied.error());
  if (*applied == RemoteCandidates::Applied::already) {
    sign_local_answer();
    return {};
  }
  auto answer = peer_connection_->create_answer();
  if (!answer) return std::unexpected(answer.error());
  if (auto set = peer_connection_->set_local_description(*answer); !set) return set;
  queue_signed_answer(std::move(answer->sdp));
  return {};
}

void ClientPeerSession::sign_local_answer() const {
  if (auto local = peer_connection_->local_description()) queue_signed_answer(std::move(local->sdp));
}

void ClientPeerSession::queue_signed_answer(std::string sdp) const {
  const auto signed_by =
      config_.identity->sign_rtc_sdp(config_.session_id, "answer", config_.local_device_id, config_.host_device_id, sdp);
  // A closed queue drops the answer: the session is going away.
  (void)signaling_.send(messages::client_to_server::RtcSdp{config_.session_id, config_.host_device_id,
                                                                   "answer", std::move(sdp), signed_by.signer_pubkey,
                                                                   signed_by.signature});
}

Status ClientPeerSession::add_remote_candidate(rtc::IceCandidateInit candidate) {
  return remote_candidates_.add(*peer_connection_, std::move(candidate));
}

void ClientPeerSession::close() {
  // The hang-up claims the end like every other path, so that a watch racing it reports nothing afterwards.
  if (cells_.end_first()) {
    emit_analytics(config_.session_id.to_string(), peer_connection_.get(), *config_.events, *analytics_, true,
                   *config_.clock);
  }
  cells_.shut(peer_connection_.get());
}

std::shared_ptr<rtc::DataChannel> ClientPeerSession::channel(const std::shared_ptr<rtc::DataChannel>& holder) const {
  std::lock_guard lock(channels_mutex_);
  return holder;
}

void ClientPeerSession::send_fast(const messages::FastInputPacket& packet) const {
  if (auto dc = channel(fast_dc_)) {
    (void)dc->send(packet.encode());
    messages::mark_input_stage(messages::InputStage::Handed, packet);
  }
}

void ClientPeerSession::send_ctrl(const messages::ReliableInputPacket& packet) const {
  if (auto dc = channel(ctrl_dc_)) (void)dc->send(packet.encode());
}

std::uint64_t ClientPeerSession::fast_buffered_amount() const {
  const auto dc = channel(fast_dc_);
  return dc ? dc->buffered_amount() : 0;
}

std::shared_ptr<p2p_rpc::DataChannel> ClientPeerSession::p2p_rpc_channel() const {
  std::lock_guard lock(channels_mutex_);
  if (route_is_relay_.load() || !rpc_dc_ || rpc_dc_->state() != p2p_rpc::DataChannelState::Open) return nullptr;
  return rpc_dc_;
}

bool ClientPeerSession::is_live_and_active(std::uint64_t window_ms) const {
  return cells_.live_and_active(peer_connection_.get(), window_ms);
}

void ClientPeerSession::on_data_channel(std::shared_ptr<rtc::DataChannel> dc) {
  const std::weak_ptr<ClientPeerSession> weak = weak_from_this();
  const std::string& label = dc->label();
  if (label == "zv-rpc") {
    auto view = rpc_view(dc);
    if (config_.attach_rpc) config_.attach_rpc(view, cells_.last_activity_ms());
    std::lock_guard lock(channels_mutex_);
    rpc_dc_ = std::move(view);
  } else if (label == "zv-ctrl") {
    {
      std::lock_guard lock(channels_mutex_);
      ctrl_dc_ = dc;
    }
    dc->on_open([weak, raw = std::weak_ptr(dc)] {
      auto self = weak.lock();
      auto channel = raw.lock();
      if (self && channel) self->on_ctrl_open(channel);
    });
    dc->on_message(weakly(weak, &ClientPeerSession::on_ctrl_message));
  } else if (label == "zv-fast") {
    {
      std::lock_guard lock(channels_mutex_);
      fast_dc_ = dc;
    }
    dc->on_message(weakly(weak, &ClientPeerSession::on_fast_message));
    cells_.tasks()->spawn(run_receiver_reports(weak, dc, config_.clock), "receiver reports");
  }
}

void ClientPeerSession::on_ctrl_open(const std::shared_ptr<rtc::DataChannel>& dc) {
  // The picture starts with a keyframe; the host's encoder may have begun before the viewer was there.
  (void)dc->send(messages::ReliableInputPacket{messages::ReliableInputPacket::RequestKeyframe{}}.encode());
  cells_.tasks()->spawn(run_ctrl_keepalive(weak_from_this(), dc, config_.clock), "ctrl keepalive");
}

bool ClientPeerSession::mark_activity() {
  cells_.touch();
  if (!buffering_.exchange(false)) return false;
  config_.events->on_signaling_state(true, "rtc_health:recovered");
  return true;
}

void ClientPeerSession::on_ctrl_message(rtc::DataChannelMessage message) {
  mark_activity();
  auto packet = messages::HostEventPacket::decode(message.data);
  if (!packet) return;
  if (auto* stats = std::get_if<messages::HostEventPacket::Stats>(&packet->value)) {
    route_is_relay_.store(stats->is_relay);
    config_.events->on_client_telemetry({rtt_us_.load(), stats->width, stats->height, stats->fps, stats->kbps,
                                         stats->is_relay, stats->privacy_enabled, stats->has_screen_lock,
                                         stats->screen_locked});
  } else if (auto* lock = std::get_if<messages::HostEventPacket::CursorLock>(&packet->value)) {
    config_.events->on_client_cursor_lock(lock->locked);
  }
}

void ClientPeerSession::on_fast_message(rtc::DataChannelMessage message) {
  if (mark_activity()) send_ctrl({messages::ReliableInputPacket::RequestKeyframe{}});
  auto packet = messages::HostEventPacket::decode(message.data);
  if (!packet) return;
  if (auto* pong = std::get_if<messages::HostEventPacket::Pong>(&packet->value)) {
    const std::uint64_t now = now_micros(*config_.clock);
    const std::uint64_t rtt = messages::pong_round_trip_us(now == 0 ? std::nullopt : std::optional(now), *pong);
    rtt_us_.store(rtt);
    analytics_->add_rtt_sample(rtt);
  }
}

boost::asio::awaitable<void> ClientPeerSession::run_ctrl_keepalive(std::weak_ptr<ClientPeerSession> weak,
                                                                   std::shared_ptr<rtc::DataChannel> dc,
                                                                   std::shared_ptr<runtime::Clock> clock) {
  const auto keepalive = messages::ReliableInputPacket{messages::ReliableInputPacket::Keepalive{}}.encode();
  runtime::Interval interval(clock, kCtrlKeepalive);
  co_await interval.tick();  // the first tick is the start; the first keepalive goes one period later
  for (;;) {
    co_await interval.tick();
    auto self = weak.lock();
    if (!self || self->ended() || is_closed(dc)) co_return;
    if (is_open(dc)) (void)dc->send(keepalive);
  }
}

boost::asio::awaitable<void> ClientPeerSession::run_receiver_reports(std::weak_ptr<ClientPeerSession> weak,
                                                                     std::shared_ptr<rtc::DataChannel> dc,
                                                                     std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    {
      auto self = weak.lock();
      if (!self || self->ended() || is_open(dc)) break;
    }
    if (is_closed(dc)) co_return;
    co_await clock->sleep_for(kChannelPoll);
  }
  auto analytics = [&] {
    auto self = weak.lock();
    return self ? self->analytics_ : nullptr;
  }();
  if (!analytics) co_return;
  runtime::Interval interval(clock, kReceiverReportInterval);
  auto baseline_bytes = analytics->video_rx_bytes();
  auto baseline_at = clock->monotonic();
  for (;;) {
    co_await interval.tick();
    auto self = weak.lock();
    if (!self || self->ended() || is_closed(dc)) co_return;
    if (self->config_.backgrounded->load() || !is_open(dc)) {
      baseline_bytes = analytics->video_rx_bytes();
      baseline_at = clock->monotonic();
      continue;
    }
    const auto ping = messages::FastInputPacket{messages::FastInputPacket::Ping{now_micros(*clock)}}.encode();
    if (!dc->send(ping)) {
      if (is_closed(dc)) co_return;
      self.reset();
      co_await clock->sleep_for(kReceiverReportInterval);
      continue;
    }
    const auto now = clock->monotonic();
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - baseline_at).count();
    const auto bytes = analytics->video_rx_bytes() - baseline_bytes;
    baseline_bytes = analytics->video_rx_bytes();
    baseline_at = now;
    const std::uint32_t kbps = elapsed_ms < 100 ? 0 : saturate<std::uint32_t>(bytes * 8 / elapsed_ms);
    const std::uint32_t requests = self->keyframe_requests_.exchange(0);
    const std::uint64_t rtt = self->rtt_us_.load();
    if (rtt == 0 && requests == 0) continue;
    const messages::FastInputPacket report{messages::FastInputPacket::NetworkFeedback{
        saturate<std::uint32_t>(rtt), saturate<std::uint16_t>(requests), kbps}};
    (void)dc->send(report.encode());
  }
}

void ClientPeerSession::on_connection_state(rtc::PeerConnectionState state) {
  switch (state) {
    case rtc::PeerConnectionState::Failed:
    case rtc::PeerConnectionState::Closed: return end_on_its_own(kPeerConnectionClosedReason);
    case rtc::PeerConnectionState::Disconnected:
      if (cells_.was_connected() && !cells_.ended() && !buffering_.exchange(true)) {
        config_.events->on_signaling_state(true, "rtc_health:buffering");
      }
      cells_.tasks()->spawn(watch_peer_closed(weak_from_this(), config_.clock,
                                              client_disconnect_grace(route_is_relay_.load())),
                            "client peer closed watch");
      return;
    case rtc::PeerConnectionState::Connected: break;
    default: return;
  }
  cells_.touch();
  if (buffering_.exchange(false)) config_.events->on_signaling_state(true, "rtc_health:recovered");
  if (!cells_.connect_first()) {
    send_ctrl({messages::ReliableInputPacket::RequestKeyframe{}});
    return;
  }
  on_first_connect();
}

void ClientPeerSession::on_first_connect() {
  const SelectedRoute route = current_route(*peer_connection_);
  if (peer_connection_->selected_candidate_pair()) {
    analytics_->set_connection_type(route.key);
    analytics_->set_connection_detail(route.detail);
  }
  analytics_->mark_connected(config_.clock->monotonic());
  route_is_relay_.store(route.label.is_relay);
  auto& events = *config_.events;
  report_route_detail(events, "选中候选对", route);
  report_route_label(events, route);
  events.on_client_session_connected(config_.session_id.to_string(), config_.host_name, route.label.is_relay);
  const std::weak_ptr<ClientPeerSession> weak = weak_from_this();
  cells_.tasks()->spawn(run_analytics_reports(weak, config_.clock), "client analytics reports");
  cells_.tasks()->spawn(watch_peer_disconnected(weak, config_.clock, media_watchdog_limits(route.label.is_relay)),
                        "client media watchdog");
}

void ClientPeerSession::on_selected_pair_change(const ice::CandidatePairPtr& pair) {
  if (!pair || !cells_.was_connected() || ended()) return;
  const SelectedRoute route = describe_route(*pair);
  analytics_->set_connection_type(route.key);
  auto& events = *config_.events;
  if (!route.detail.empty()) {
    report_route_detail(events, "选中候选对", route);
    analytics_->set_connection_detail(route.detail);
  }
  if (route_is_relay_.exchange(route.label.is_relay) && !route.label.is_relay) {
    report_route_label(events, route, " (已无感升级)");
  }
}

void ClientPeerSession::end_on_its_own(std::string_view reason) {
  if (!cells_.end_first()) return;
  // The final record goes before the end is reported.
  emit_analytics(config_.session_id.to_string(), peer_connection_.get(), *config_.events, *analytics_, true,
                 *config_.clock);
  cells_.shut(peer_connection_.get());
  if (config_.on_ended) config_.on_ended(std::string(reason));
}

boost::asio::awaitable<void> ClientPeerSession::watch_peer_closed(std::weak_ptr<ClientPeerSession> weak,
                                                                  std::shared_ptr<runtime::Clock> clock,
                                                                  std::chrono::seconds delay) {
  co_await clock->sleep_for(delay);
  auto self = weak.lock();
  if (!self || self->ended()) co_return;
  const auto state = self->peer_connection_->connection_state();
  if (state == rtc::PeerConnectionState::New || state == rtc::PeerConnectionState::Connecting ||
      state == rtc::PeerConnectionState::Connected) {
    co_return;
  }
  self->end_on_its_own(kPeerConnectionClosedReason);
}

boost::asio::awaitable<void> ClientPeerSession::watch_peer_disconnected(std::weak_ptr<ClientPeerSession> weak,
                                                                        std::shared_ptr<runtime::Clock> clock,
                                                                        MediaWatchdogLimits limits) {
  runtime::Interval tick(clock, kMediaWatchdogTick);
  co_await tick.tick();  // the first tick only starts the count
  std::uint64_t last_request_ms = 0;
  for (;;) {
    co_await tick.tick();
    auto self = weak.lock();
    if (!self || self->ended()) co_return;
    if (self->config_.backgrounded->load()) continue;
    const std::uint64_t now = self->cells_.now_ms();
    const std::uint64_t since = std::max(self->cells_.last_activity_ms()->load(), self->config_.foreground_since_ms->load());
    const std::uint64_t idle = now == 0 ? 0 : saturating_elapsed(now, since);
    if (idle >= limits.disconnect_ms) {
      self->end_on_its_own(kPeerDisconnectedReason);
      co_return;
    }
    if (idle < limits.buffering_ms) continue;
    if (!self->buffering_.exchange(true)) self->config_.events->on_signaling_state(true, "rtc_health:buffering");
    if (saturating_elapsed(now, last_request_ms) >= limits.keyframe_interval_ms) {
      last_request_ms = now;
      self->send_ctrl({messages::ReliableInputPacket::RequestKeyframe{}});
    }
  }
}

boost::asio::awaitable<void> ClientPeerSession::run_analytics_reports(std::weak_ptr<ClientPeerSession> weak,
                                                                      std::shared_ptr<runtime::Clock> clock) {
  for (auto gap = std::chrono::seconds(kFirstAnalyticsGap);; gap = kAnalyticsPeriod) {
    {
      auto self = weak.lock();
      if (!self || self->ended()) co_return;
      emit_analytics(self->config_.session_id.to_string(), self->peer_connection_.get(), *self->config_.events,
                     *self->analytics_, false, *clock);
    }
    co_await clock->sleep_for(gap);
  }
}

boost::asio::awaitable<void> ClientPeerSession::watch_handshake_timeout(std::weak_ptr<ClientPeerSession> weak,
                                                                        std::shared_ptr<runtime::Clock> clock) {
  co_await clock->sleep_for(kHandshakeTimeout);
  auto self = weak.lock();
  if (!self || self->cells_.was_connected() || !self->cells_.end_first()) co_return;
  // The server learns the reason key, the application the user text; a session that never connected has no
  // analytics record.
  (void)self->signaling_.send(
      messages::client_to_server::EndSession{self->config_.session_id, std::string(kHandshakeTimeoutReason)});
  self->peer_connection_->close();
  if (self->config_.on_ended) self->config_.on_ended(std::string(kHandshakeTimeoutText));
}

}  // namespace zv::rtc_session
