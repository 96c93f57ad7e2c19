#include "core/session/ice_trickle.hpp"

#include <fmt/format.h>

#include "core/runtime/text.hpp"

namespace zv::rtc_session {

void IceGatherCounters::count(std::string_view line, ClientAnalyticsCounters* analytics) {
  std::lock_guard lock(mutex_);
  if (line.find(" typ relay") != std::string_view::npos) {
    if (line.find(" 4194559 ") != std::string_view::npos) {
      ++r_tls_;
    } else if (line.find(" 8388863 ") != std::string_view::npos) {
      ++r_tcp_;
    } else {
      ++r_udp_;
    }
  } else if (line.find(" typ srflx") != std::string_view::npos) {
    ++(line.find(" 1778384895 ") != std::string_view::npos ? pm_ : srflx_);
  } else if (line.find(" typ host") != std::string_view::npos) {
    const auto fields = text::split_white_space(line);
    ++(fields.size() >= 5 && fields[4].find(':') != std::string_view::npos ? h6_ : h4_);
  }
  if (analytics) analytics->set_ice_summary(summary_locked());
}

std::string IceGatherCounters::summary() const {
  std::lock_guard lock(mutex_);
  return summary_locked();
}

std::string IceGatherCounters::summary_locked() const {
  return fmt::format("h4={} h6={} pm={} srflx={} r_udp={} r_tcp={} r_tls={}", h4_, h6_, pm_, srflx_, r_udp_, r_tcp_,
                     r_tls_);
}

IceTrickle::IceTrickle(TrickleParams params)
    : params_(std::move(params)),
      started_at_(params_.clock->monotonic()),
      relay_released_(params_.relay_hold.count() <= 0) {}

std::shared_ptr<IceTrickle> IceTrickle::create(TrickleParams params) {
  return std::shared_ptr<IceTrickle>(new IceTrickle(std::move(params)));
}

void IceTrickle::on_local_candidate(const std::optional<rtc::IceCandidateInit>& candidate) {
  if (!candidate) {
    const std::string summary = counters_.summary();
    if (params_.analytics) params_.analytics->set_ice_summary(summary);
    params_.events->on_signaling_state(true, "rtc_diag:ICE 采集完成 " + summary);
    return;
  }
  if (candidate->candidate.empty()) return;
  const std::string lower = text::ascii_lower(candidate->candidate);
  counters_.count(lower, params_.analytics.get());

  Held held{candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index};
  if (lower.find(" typ relay") == std::string::npos) return send(std::move(held));

  if (params_.session_ended->load()) return;
  // Once connected the hold has done its job (direct paths went first); relayed candidates still go to the peer
  // then, so that ICE can fall back to the relay when the direct path fails later.
  const auto elapsed = params_.clock->monotonic() - started_at_;
  if (!params_.connected_once->load() && !relay_released_.load() && elapsed < params_.relay_hold) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_relay_candidates_.push_back(std::move(held));
    }
    if (!relay_flush_scheduled_.exchange(true)) {
      if (auto tasks = params_.tasks.lock()) {
        tasks->spawn(flush_held_relay_candidates(shared_from_this(), params_.relay_hold - elapsed),
                     "relay candidate flush");
      }
    }
    return;
  }
  relay_released_.store(true);
  send_pending();  // candidates held before this one go first
  send(std::move(held));
}

void IceTrickle::send_pending() {
  std::vector<Held> pending;
  {
    std::lock_guard lock(pending_mutex_);
    pending.swap(pending_relay_candidates_);
  }
  for (auto& held : pending) send(std::move(held));
}

boost::asio::awaitable<void> IceTrickle::flush_held_relay_candidates(std::shared_ptr<IceTrickle> self,
                                                                     runtime::Clock::Duration remaining) {
  co_await self->params_.clock->sleep_for(remaining);
  if (self->params_.session_ended->load()) {
    std::lock_guard lock(self->pending_mutex_);
    self->pending_relay_candidates_.clear();
    co_return;
  }
  self->relay_released_.store(true);
  self->send_pending();
}

void IceTrickle::send(Held candidate) const {
  // A closed queue drops the message: the session is going away.
  (void)params_.signaling.send(messages::client_to_server::RtcIceCandidate{
      params_.session_id, params_.peer_device_id, std::move(candidate.line), std::move(candidate.sdp_mid),
      candidate.sdp_mline_index});
}

std::shared_ptr<IceTrickle> install_p2p_first_ice_trickle(rtc::PeerConnection& peer_connection,
                                                          TrickleParams params) {
  auto trickle = IceTrickle::create(std::move(params));
  peer_connection.on_ice_candidate(
      [trickle](std::optional<rtc::IceCandidateInit> candidate) { trickle->on_local_candidate(candidate); });
  return trickle;
}

}  // namespace zv::rtc_session
