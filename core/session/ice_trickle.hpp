#pragma once
// The local-candidate trickle of a media session: every local candidate goes to the peer as "rtc_ice_candidate";
// relayed ones are held back for a short while (until the hold ends or the session connects) so that direct paths
// get the first chance, and none is sent once the session has ended. A tally of what was gathered is reported when
// gathering ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/messages/signaling_messages.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/analytics.hpp"
#include "core/session/event_sink.hpp"

namespace zv::rtc_session {

// The local candidates of one session by kind.
class IceGatherCounters {
 public:
  // Counts one candidate line (lower-cased) and, when analytics is given, stores the new summary in it while the
  // counters are still locked.
  void count(std::string_view lower_line, ClientAnalyticsCounters* analytics);
  // "h4={} h6={} pm={} srflx={} r_udp={} r_tcp={} r_tls={}".
  std::string summary() const;

 private:
  std::string summary_locked() const;

  mutable std::mutex mutex_;
  std::uint32_t h4_ = 0, h6_ = 0, pm_ = 0, srflx_ = 0, r_udp_ = 0, r_tcp_ = 0, r_tls_ = 0;
};

// The hold-back of relayed candidates: 750 ms, or none for a quick reconnection to the same peer.
inline constexpr std::chrono::milliseconds kRelayHold{750};

using SignalingSender = runtime::Sender<messages::ClientToServerMsg>;

struct TrickleParams {
  Uuid session_id;
  Uuid peer_device_id;
  SignalingSender signaling;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<std::atomic<bool>> connected_once;
  std::shared_ptr<std::atomic<bool>> session_ended;
  std::shared_ptr<ClientAnalyticsCounters> analytics;  // the client's; none on the host
  std::chrono::milliseconds relay_hold = kRelayHold;
  // The session's tasks: the flush of held candidates runs among them and ends with them.
  std::weak_ptr<runtime::TaskSet> tasks;
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
};

class IceTrickle : public std::enable_shared_from_this<IceTrickle> {
 public:
  static std::shared_ptr<IceTrickle> create(TrickleParams params);

  // One local candidate, or none once gathering has ended.
  void on_local_candidate(const std::optional<rtc::IceCandidateInit>& candidate);

  std::string gather_summary() const { return counters_.summary(); }

 private:
  struct Held {
    std::string line;
    std::optional<std::string> sdp_mid;
    std::optional<std::uint16_t> sdp_mline_index;
  };

  explicit IceTrickle(TrickleParams params);
  static boost::asio::awaitable<void> flush_held_relay_candidates(std::shared_ptr<IceTrickle> self,
                                                                  runtime::Clock::Duration remaining);
  void send(Held candidate) const;
  void send_pending();

  const TrickleParams params_;
  const runtime::Clock::TimePoint started_at_;
  IceGatherCounters counters_;
  std::atomic<bool> relay_released_;
  std::atomic<bool> relay_flush_scheduled_{false};
  std::mutex pending_mutex_;
  std::vector<Held> pending_relay_candidates_;
};

// Creates the trickle and makes it the peer connection's local-candidate handler. Install it right after creating
// the peer connection, before the local description.
std::shared_ptr<IceTrickle> install_p2p_first_ice_trickle(rtc::PeerConnection& peer_connection, TrickleParams params);

}  // namespace zv::rtc_session
