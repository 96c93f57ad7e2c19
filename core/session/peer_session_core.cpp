#include "core/session/peer_session_core.hpp"

#include <fmt/format.h>

#include "core/session/session_clock.hpp"

namespace zv::rtc_session {

bool is_open(const std::shared_ptr<rtc::DataChannel>& channel) {
  return channel && channel->ready_state() == rtc::DataChannelState::Open;
}

Result<std::shared_ptr<rtc::PeerConnection>> open_peer_connection(const boost::asio::any_io_executor& executor,
                                                                  const NetworkFilters& filters,
                                                                  rtc::Configuration configuration) {
  auto api = build_webrtc_api(executor, filters);
  if (!api) return std::unexpected(api.error());
  return (*api)->create_peer_connection(std::move(configuration));
}

SessionCells::SessionCells(boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock)
    : clock_(std::move(clock)),
      tasks_(std::make_shared<runtime::TaskSet>(std::move(executor))),
      last_activity_ms_(std::make_shared<std::atomic<std::uint64_t>>(now_millis(*clock_))) {}

std::uint64_t SessionCells::now_ms() const { return now_millis(*clock_); }

bool SessionCells::live_and_active(const rtc::PeerConnection* peer_connection, std::uint64_t window_ms) const {
  if (ended()) return false;
  const std::uint64_t now = now_ms();
  const bool recent =
      now == 0 || saturating_elapsed(now, last_activity_ms_->load(std::memory_order_relaxed)) <= window_ms;
  const bool up = was_connected() ||
                  (peer_connection && peer_connection->connection_state() == rtc::PeerConnectionState::Connected);
  return recent && up;
}

void SessionCells::shut(rtc::PeerConnection* peer_connection) {
  session_ended_->store(true, std::memory_order_release);
  tasks_->abort_all();
  if (peer_connection) peer_connection->close();
}

TrickleParams SessionCells::trickle(const Uuid& session_id, const Uuid& peer, SignalingSender signaling,
                                    std::shared_ptr<EventSink> events,
                                    std::shared_ptr<ClientAnalyticsCounters> analytics, bool quick_reconnect) const {
  return {.session_id = session_id,
          .peer_device_id = peer,
          .signaling = std::move(signaling),
          .events = std::move(events),
          .connected_once = connected_once_,
          .session_ended = session_ended_,
          .analytics = std::move(analytics),
          .relay_hold = quick_reconnect ? std::chrono::milliseconds(0) : kRelayHold,
          .tasks = tasks_,
          .clock = clock_};
}

Result<RemoteCandidates::Applied> RemoteCandidates::apply_description(rtc::PeerConnection& peer_connection,
                                                                      rtc::SessionDescriptionText description) {
  std::vector<rtc::IceCandidateInit> pending;
  {
    // The flag and the drain sit under the list's lock so that a candidate never slips between them.
    std::lock_guard lock(mutex_);
    if (description_set_) return Applied::already;
    if (auto set = peer_connection.set_remote_description(description); !set) return std::unexpected(set.error());
    description_set_ = true;
    pending.swap(pending_);
  }
  for (const auto& candidate : pending) (void)peer_connection.add_ice_candidate(candidate);
  return Applied::now;
}

Status RemoteCandidates::add(rtc::PeerConnection& peer_connection, rtc::IceCandidateInit candidate) {
  {
    std::lock_guard lock(mutex_);
    if (!description_set_) {
      if (pending_.size() < max_pending_) pending_.push_back(std::move(candidate));
      return {};
    }
  }
  return peer_connection.add_ice_candidate(candidate);
}

SelectedRoute describe_route(const ice::CandidatePair& pair) {
  return {std::string(selected_route(pair)), classify_candidate_pair(pair), format_route_detail(pair)};
}

SelectedRoute current_route(const rtc::PeerConnection& peer_connection) {
  if (auto pair = peer_connection.selected_candidate_pair()) return describe_route(*pair);
  return {};
}

void report_route_detail(EventSink& events, std::string_view prefix, const SelectedRoute& route) {
  if (route.detail.empty()) return;
  events.on_signaling_state(true, fmt::format("rtc_diag:{} {} ({})", prefix, route.detail, route.key));
}

void report_route_label(EventSink& events, const SelectedRoute& route, std::string_view suffix) {
  events.on_signaling_state(true, fmt::format("rtc_route:{}{}", route.label.label, suffix));
}

}  // namespace zv::rtc_session
