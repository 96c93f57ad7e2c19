#pragma once
// How media sessions enter and leave their slots. A new session gets what its peer sent early before it is
// placed; one that never reaches its slot is closed. A session ends once its taker has taken it out of its slot:
// closed first, then (when the end is the node's own decision) reported to the application, once. When a hosted
// session ends the server also learns that the host is free again.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/node/media_sessions.hpp"
#include "core/node/node_state.hpp"

namespace zv::node {

template <class S>
SessionSlot<S>& slot_of(NodeState& node) {
  if constexpr (std::is_same_v<S, HostPeerSession>) {
    return node.host_session;
  } else {
    return node.client_session;
  }
}

// A signalled candidate as the session layer takes it.
rtc::IceCandidateInit candidate_init(IceCandidateRecord record);
// The node's liveness window as the session layer takes it: a negative one is none.
std::uint64_t live_window(std::int64_t window_ms);

// The calls whose form differs between the roles: the host's session is the session layer's own, which does
// them at once; the client's is the node's interface.
boost::asio::awaitable<void> close_session(PeerSession& session);
boost::asio::awaitable<void> close_session(HostPeerSession& session);
boost::asio::awaitable<Status> add_candidate(PeerSession& session, IceCandidateRecord candidate);
boost::asio::awaitable<Status> add_candidate(HostPeerSession& session, IceCandidateRecord candidate);
bool is_live(const PeerSession& session, std::int64_t window_ms);
bool is_live(const HostPeerSession& session, std::int64_t window_ms);

// Slot 7 for a host session, slot 18 for a client session.
template <class S>
void report_session_end(NodeState& node, std::string_view session_id, std::string_view reason) {
  if constexpr (std::is_same_v<S, HostPeerSession>) {
    node.events->on_host_session_ended(session_id, reason);
  } else {
    node.events->on_client_session_ended(session_id, reason);
  }
}

// Sends update_host_status on the current link (dropped without one) and remembers it.
void send_host_status(NodeState& node, messages::client_to_server::UpdateHostStatus status);
// Queues the last host status (or the registered screen) with busy false.
void send_host_idle(NodeState& node);

// Whether another hosted session takes the place of the one that ends: then the host stays busy, and the server
// is not told otherwise.
enum class Successor { none, follows };

// A client session's end, told once its close is done (finish_session): the server's word on it that came
// while it closed says why in place of the node's own reason (the host's "manual_stop" is no network loss),
// and a word that comes after is told on its own (dispatch). Nothing is told without either.
void client_session_leaves_slot(NodeState& node, const Uuid& session_id);
void tell_client_session_end(NodeState& node, const Uuid& session_id, std::optional<std::string> reason);

// Closes a session taken out of its slot, then reports reason when there is one; a host session's end then
// sends the idle host status, unless a successor follows.
template <class S>
boost::asio::awaitable<void> finish_session(std::shared_ptr<NodeState> node, std::shared_ptr<S> session,
                                            std::optional<std::string> reason, Successor next = Successor::none) {
  if constexpr (std::is_same_v<S, HostPeerSession>) {
    co_await close_session(*session);
    if (reason) report_session_end<S>(*node, session->session_id().to_string(), *reason);
    if (next == Successor::none) send_host_idle(*node);
  } else {
    client_session_leaves_slot(*node, session->session_id());
    co_await close_session(*session);
    tell_client_session_end(*node, session->session_id(), std::move(reason));
  }
}

template <class S>
runtime::TaskHandle spawn_finish_session(const std::shared_ptr<NodeState>& node, std::shared_ptr<S> session,
                                         std::optional<std::string> reason, Successor next = Successor::none) {
  return node->spawn(finish_session<S>(node, std::move(session), std::move(reason), next), "finish_session");
}

// finish_session in a task of its own, awaited: the session is closed (and reported) even when the caller is
// aborted while it waits.
template <class S>
boost::asio::awaitable<void> finish_session_detached(std::shared_ptr<NodeState> node, std::shared_ptr<S> session,
                                                     std::optional<std::string> reason,
                                                     Successor next = Successor::none) {
  const runtime::TaskHandle task = spawn_finish_session<S>(node, std::move(session), std::move(reason), next);
  co_await task.join();
}

// Removes the early signaling of the session and returns what peer sent for it.
std::optional<EarlySignal> take_early_signal(NodeState& node, const Uuid& session_id, const Uuid& peer);
// Adds the candidates in order; a candidate that cannot be added is dropped.
template <class S>
boost::asio::awaitable<void> apply_early_candidates(S& session, std::vector<IceCandidateRecord> list) {
  for (auto& candidate : list) (void)co_await add_candidate(session, std::move(candidate));
}

// A session built by a setup that has not reached its slot yet: if the setup ends (or is aborted) before it
// places the session, the session is closed rather than left running unreachable.
template <class S>
class UnplacedSession {
 public:
  UnplacedSession(std::shared_ptr<NodeState> node, std::shared_ptr<S> session)
      : node_(std::move(node)), session_(std::move(session)) {}
  ~UnplacedSession() {
    // While the node goes, the runtime that would run the close is ending, and the session's tasks with it.
    if (session_ && !node_->stopping.load()) node_->spawn(close_only(std::move(session_)), "close_unplaced_session");
  }
  UnplacedSession(const UnplacedSession&) = delete;
  UnplacedSession& operator=(const UnplacedSession&) = delete;

  S& operator*() const { return *session_; }
  S* operator->() const { return session_.get(); }
  // Hands the session over to the one who places it.
  std::shared_ptr<S> release() { return std::exchange(session_, nullptr); }

 private:
  static boost::asio::awaitable<void> close_only(std::shared_ptr<S> session) { co_await close_session(*session); }

  std::shared_ptr<NodeState> node_;
  std::shared_ptr<S> session_;
};

}  // namespace zv::node
