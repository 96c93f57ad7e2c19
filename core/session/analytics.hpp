#pragma once
// The client's per-session analytics: counters filled by the session's handlers and a compact JSON record of them,
// reported as the status line "rtc_analytics:" + record, periodically and once finally.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/ice/candidate/candidate_pair.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/clock.hpp"
#include "core/session/event_sink.hpp"

namespace zv::rtc_session {

class ClientAnalyticsCounters {
 public:
  using TimePoint = runtime::Clock::TimePoint;

  // created_at: when the session's set-up began, on the monotonic clock.
  explicit ClientAnalyticsCounters(TimePoint created_at) : created_at_(created_at) {}

  TimePoint created_at() const { return created_at_; }

  void add_video_bytes(std::uint64_t bytes) { video_rx_bytes_.fetch_add(bytes); }
  std::uint64_t video_rx_bytes() const { return video_rx_bytes_.load(); }

  // Adds one round-trip sample; only samples from 1 to 60000000 µs count.
  void add_rtt_sample(std::uint64_t rtt_us);
  // Sum and count of the samples.
  std::pair<std::uint64_t, std::uint64_t> rtt_samples() const;

  // The first connected transition: keeps `at` and the set-up time (capped at 600000 ms); later calls do nothing.
  // True on the first call.
  bool mark_connected(TimePoint at);
  std::optional<TimePoint> connected_at() const;
  std::uint64_t setup_ms() const { return setup_ms_.load(); }

  void set_connection_type(std::string_view connection_type);
  std::optional<std::string_view> connection_type() const;
  // An empty detail leaves the stored one.
  void set_connection_detail(std::string detail);
  std::optional<std::string> connection_detail() const;
  void set_ice_summary(std::string summary);
  std::optional<std::string> ice_summary() const;

 private:
  friend std::optional<std::string> analytics_record(std::string_view, const ice::CandidatePairPtr&,
                                                     ClientAnalyticsCounters&, bool, runtime::Clock::TimePoint);

  const TimePoint created_at_;
  std::atomic<std::uint64_t> video_rx_bytes_{0};
  mutable std::mutex rtt_mutex_;
  std::uint64_t rtt_sum_us_ = 0;
  std::uint64_t rtt_count_ = 0;
  mutable std::mutex connected_mutex_;
  std::optional<TimePoint> connected_at_;
  std::atomic<std::uint64_t> setup_ms_{0};
  mutable std::mutex type_mutex_;
  std::optional<std::string_view> connection_type_;  // a constant key text
  mutable std::mutex detail_mutex_;
  std::optional<std::string> connection_detail_;
  mutable std::mutex summary_mutex_;
  std::optional<std::string> ice_summary_;
  std::atomic<std::uint64_t> last_elapsed_ms_{0};
  std::atomic<bool> reported_{false};
  std::atomic<bool> final_reported_{false};
};

// The JSON record of one report at monotonic time `now`, or none: before the first connected transition, and for
// a final report (`once`) after the first one. A selected pair, when given, refreshes the stored route first.
// Successive reports carry strictly increasing elapsed_ms.
std::optional<std::string> analytics_record(std::string_view session_id, const ice::CandidatePairPtr& selected_pair,
                                            ClientAnalyticsCounters& counters, bool once,
                                            runtime::Clock::TimePoint now);

// One report through events.on_signaling_state(true, "rtc_analytics:" + record), with the route read from the
// peer connection when one is given. Never fails.
void emit_analytics(std::string_view session_id, const rtc::PeerConnection* peer_connection, EventSink& events,
                    ClientAnalyticsCounters& counters, bool once, const runtime::Clock& clock);

}  // namespace zv::rtc_session
