#pragma once
// What the host and client sides of a session share: the peer connection made from the session's API object,
// the flags and clocks its trickle, handlers and tasks cooperate through, the remote candidates kept until the
// remote description is set, and the route a connection runs on as the sessions report it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/messages/signaling_records.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/ice_trickle.hpp"
#include "core/session/route.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::rtc_session {

// A handler that calls method on the object while it lives, and does nothing after.
template <class S, class Arg>
auto weakly(std::weak_ptr<S> weak, void (S::*method)(Arg)) {
  return [weak = std::move(weak), method](Arg arg) {
    if (auto self = weak.lock()) (self.get()->*method)(std::forward<Arg>(arg));
  };
}

bool is_open(const std::shared_ptr<rtc::DataChannel>& channel);

// The peer connection of one session or tunnel, from its API object and ICE servers.
Result<std::shared_ptr<rtc::PeerConnection>> open_peer_connection(const boost::asio::any_io_executor& executor,
                                                                  const NetworkFilters& filters,
                                                                  rtc::Configuration configuration);

// The cells a session's handlers and tasks share, and its task set.
class SessionCells {
 public:
  SessionCells(boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock);

  const std::shared_ptr<runtime::Clock>& clock() const { return clock_; }
  const std::shared_ptr<runtime::TaskSet>& tasks() const { return tasks_; }
  const std::shared_ptr<std::atomic<bool>>& session_ended() const { return session_ended_; }
  const std::shared_ptr<std::atomic<bool>>& connected_once() const { return connected_once_; }
  const std::shared_ptr<std::atomic<std::uint64_t>>& last_activity_ms() const { return last_activity_ms_; }

  bool ended() const { return session_ended_->load(std::memory_order_acquire); }
  bool was_connected() const { return connected_once_->load(std::memory_order_acquire); }
  // Sets the end flag; true for the caller that set it first.
  bool end_first() { return !session_ended_->exchange(true, std::memory_order_acq_rel); }
  // Sets the connected flag; true for the first connect.
  bool connect_first() { return !connected_once_->exchange(true, std::memory_order_acq_rel); }
  // A sign of life from the peer, now.
  void touch() { last_activity_ms_->store(now_ms(), std::memory_order_relaxed); }
  std::uint64_t now_ms() const;

  // Not ended, connected at least once (or now), and a sign of life within window_ms.
  bool live_and_active(const rtc::PeerConnection* peer_connection, std::uint64_t window_ms) const;

  // Marks the session ended, stops its tasks and closes the connection (when there is one).
  void shut(rtc::PeerConnection* peer_connection);

  // The trickle parameters of the session, toward peer.
  TrickleParams trickle(const Uuid& session_id, const Uuid& peer, SignalingSender signaling,
                        std::shared_ptr<EventSink> events, std::shared_ptr<ClientAnalyticsCounters> analytics,
                        bool quick_reconnect) const;

 private:
  const std::shared_ptr<runtime::Clock> clock_;
  const std::shared_ptr<runtime::TaskSet> tasks_;
  const std::shared_ptr<std::atomic<bool>> session_ended_ = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<bool>> connected_once_ = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<std::uint64_t>> last_activity_ms_;
};

// The remote candidates that arrive before the remote description, and the description's intake.
class RemoteCandidates {
 public:
  enum class Applied { now, already };

  // Keeps at most max_pending candidates before the description; later ones are dropped.
  explicit RemoteCandidates(std::size_t max_pending = SIZE_MAX) : max_pending_(max_pending) {}

  // Sets the description once and then adds the candidates kept until then, in arrival order; a later call sets
  // nothing and says so.
  Result<Applied> apply_description(rtc::PeerConnection& peer_connection, rtc::SessionDescriptionText description);
  // Adds the candidate, or keeps it until the description is set.
  Status add(rtc::PeerConnection& peer_connection, rtc::IceCandidateInit candidate);

 private:
  const std::size_t max_pending_;
  std::mutex mutex_;
  bool description_set_ = false;
  std::vector<rtc::IceCandidateInit> pending_;
};

// The route a connection runs on, as a session reports it.
struct SelectedRoute {
  std::string key{kDefaultRouteKey};
  RouteLabel label = kDefaultRouteLabel;
  std::string detail;  // the masked pair text; empty without a pair
};

SelectedRoute describe_route(const ice::CandidatePair& pair);
// The connection's selected pair, or the default route without one.
SelectedRoute current_route(const rtc::PeerConnection& peer_connection);

// "rtc_diag:<prefix> <detail> (<key>)" when there is a detail.
void report_route_detail(EventSink& events, std::string_view prefix, const SelectedRoute& route);
// "rtc_route:<label><suffix>".
void report_route_label(EventSink& events, const SelectedRoute& route, std::string_view suffix = {});

}  // namespace zv::rtc_session
