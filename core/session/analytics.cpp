#include "core/session/analytics.hpp"

#include <algorithm>
#include <limits>

#include "core/messages/json_writer.hpp"
#include "core/session/route.hpp"

namespace zv::rtc_session {
namespace {

constexpr std::uint64_t kMaxSetupMs = 600000;
constexpr std::uint64_t kMaxRttSampleUs = 60000000;

std::uint64_t whole_ms(runtime::Clock::Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void optional_string(messages::json::Writer& w, const std::optional<std::string_view>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

}  // namespace

void ClientAnalyticsCounters::add_rtt_sample(std::uint64_t rtt_us) {
  if (rtt_us < 1 || rtt_us > kMaxRttSampleUs) return;
  std::lock_guard lock(rtt_mutex_);
  rtt_sum_us_ += rtt_us;
  ++rtt_count_;
}

std::pair<std::uint64_t, std::uint64_t> ClientAnalyticsCounters::rtt_samples() const {
  std::lock_guard lock(rtt_mutex_);
  return {rtt_sum_us_, rtt_count_};
}

bool ClientAnalyticsCounters::mark_connected(TimePoint at) {
  std::lock_guard lock(connected_mutex_);
  if (connected_at_) return false;
  connected_at_ = at;
  setup_ms_.store(std::min(whole_ms(at - created_at_), kMaxSetupMs));
  return true;
}

std::optional<ClientAnalyticsCounters::TimePoint> ClientAnalyticsCounters::connected_at() const {
  std::lock_guard lock(connected_mutex_);
  return connected_at_;
}

void ClientAnalyticsCounters::set_connection_type(std::string_view connection_type) {
  std::lock_guard lock(type_mutex_);
  connection_type_ = connection_type;
}

std::optional<std::string_view> ClientAnalyticsCounters::connection_type() const {
  std::lock_guard lock(type_mutex_);
  return connection_type_;
}

void ClientAnalyticsCounters::set_connection_detail(std::string detail) {
  if (detail.empty()) return;
  std::lock_guard lock(detail_mutex_);
  connection_detail_ = std::move(detail);
}

std::optional<std::string> ClientAnalyticsCounters::connection_detail() const {
  std::lock_guard lock(detail_mutex_);
  return connection_detail_;
}

void ClientAnalyticsCounters::set_ice_summary(std::string summary) {
  std::lock_guard lock(summary_mutex_);
  ice_summary_ = std::move(summary);
}

std::optional<std::string> ClientAnalyticsCounters::ice_summary() const {
  std::lock_guard lock(summary_mutex_);
  return ice_summary_;
}

std::optional<std::string> analytics_record(std::string_view session_id, const ice::CandidatePairPtr& selected_pair,
                                            ClientAnalyticsCounters& counters, bool once,
                                            runtime::Clock::TimePoint now) {
  const auto connected_at = counters.connected_at();
  if (!connected_at) return std::nullopt;
  if (once && counters.final_reported_.exchange(true)) return std::nullopt;

  if (selected_pair) {
    counters.set_connection_type(selected_route(*selected_pair));
    counters.set_connection_detail(format_route_detail(*selected_pair));
  }
  const auto connection_type = counters.connection_type();
  const auto detail = counters.connection_detail();
  const auto summary = counters.ice_summary();

  std::uint64_t elapsed = whole_ms(now - *connected_at);
  if (counters.reported_.exchange(true)) {
    const std::uint64_t last = counters.last_elapsed_ms_.load();
    elapsed = std::max(elapsed, last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1);
  }
  std::uint64_t seen = counters.last_elapsed_ms_.load();
  while (seen < elapsed && !counters.last_elapsed_ms_.compare_exchange_weak(seen, elapsed)) {
  }

  const std::uint64_t setup_ms = counters.setup_ms();
  const std::uint64_t rx_bytes = counters.video_rx_bytes();
  const auto [rtt_sum, rtt_count] = counters.rtt_samples();

  std::string out;
  messages::json::Writer w(out);
  w.begin_object();
  w.key("connection_detail");
  optional_string(w, detail);
  w.key("connection_type");
  optional_string(w, connection_type);
  w.key("elapsed_ms");
  w.unsigned_integer(elapsed);
  w.key("ice_summary");
  optional_string(w, summary);
  w.key("rtt_ms");
  if (rtt_count == 0) {
    w.null();
  } else {
    w.floating(static_cast<double>(rtt_sum) / static_cast<double>(rtt_count) / 1000.0);
  }
  w.key("session_id");
  w.string(session_id);
  w.key("setup_ms");
  if (setup_ms == 0) {
    w.null();
  } else {
    w.unsigned_integer(setup_ms);
  }
  w.key("video_kbps");
  if (rx_bytes == 0 || elapsed < 1000) {
    w.null();
  } else {
    const std::uint64_t bits = rx_bytes > std::numeric_limits<std::uint64_t>::max() / 8
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : rx_bytes * 8;
    w.unsigned_integer(bits / elapsed);
  }
  w.key("video_rx_bytes");
  w.unsigned_integer(rx_bytes);
  w.end_object();
  return out;
}

void emit_analytics(std::string_view session_id, const rtc::PeerConnection* peer_connection, EventSink& events,
                    ClientAnalyticsCounters& counters, bool once, const runtime::Clock& clock) {
  const ice::CandidatePairPtr pair = peer_connection ? peer_connection->selected_candidate_pair() : nullptr;
  if (auto record = analytics_record(session_id, pair, counters, once, clock.monotonic())) {
    events.on_signaling_state(true, "rtc_analytics:" + *record);
  }
}

}  // namespace zv::rtc_session
