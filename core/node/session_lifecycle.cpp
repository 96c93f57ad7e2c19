#include "core/node/session_lifecycle.hpp"

namespace zv::node {

void send_host_status(NodeState& node, messages::client_to_server::UpdateHostStatus status) {
  node.host_status.set(status);
  node.outbox->send(status);
}

void send_host_idle(NodeState& node) {
  auto status = node.host_status.get();
  if (!status) {
    status.emplace();
    if (auto spec = node.presence.get()) {
      status->screen_width = spec->screen_width;
      status->screen_height = spec->screen_height;
    }
  }
  status->busy = false;
  node.host_status.set(*status);
  // Sent from the ending session's task: through the queue, in order with the session's other messages.
  node.send_queue.send(*status);
}

std::optional<EarlySignal> take_early_signal(NodeState& node, const Uuid& session_id, const Uuid& peer) {
  std::lock_guard lock(node.device_table.mutex);
  return node.device_table.early_signals.take(session_id, peer);
}

rtc::IceCandidateInit candidate_init(IceCandidateRecord record) {
  return {std::move(record.candidate), std::move(record.sdp_mid), record.sdp_mline_index, std::nullopt};
}

std::uint64_t live_window(std::int64_t window_ms) {
  return window_ms < 0 ? 0 : static_cast<std::uint64_t>(window_ms);
}

void client_session_leaves_slot(NodeState& node, const Uuid& session_id) {
  node.last_ended_client_session.set(EndedClientSession{.id = session_id, .told = false, .word = std::nullopt});
}

void tell_client_session_end(NodeState& node, const Uuid& session_id, std::optional<std::string> reason) {
  std::optional<std::string> word;
  node.last_ended_client_session.update([&](std::optional<EndedClientSession>& ended) {
    if (!ended || ended->id != session_id) return;
    word = std::exchange(ended->word, std::nullopt);
    if (word) ended.reset();
  });
  if (word) reason = std::move(word);
  if (reason) node.events->on_client_session_ended(session_id.to_string(), *reason);
  if (word) return;
  // A word that came while the end was being told is told after it, in order.
  std::optional<std::string> later;
  node.last_ended_client_session.update([&](std::optional<EndedClientSession>& ended) {
    if (!ended || ended->id != session_id) return;
    later = std::exchange(ended->word, std::nullopt);
    if (later) {
      ended.reset();
    } else {
      ended->told = true;
    }
  });
  if (later) node.events->on_client_session_ended(session_id.to_string(), *later);
}

boost::asio::awaitable<void> close_session(PeerSession& session) { co_await session.close(); }

boost::asio::awaitable<void> close_session(HostPeerSession& session) {
  session.close();
  co_return;
}

boost::asio::awaitable<Status> add_candidate(PeerSession& session, IceCandidateRecord candidate) {
  co_return co_await session.add_remote_candidate(std::move(candidate));
}

boost::asio::awaitable<Status> add_candidate(HostPeerSession& session, IceCandidateRecord candidate) {
  co_return session.add_remote_candidate(candidate_init(std::move(candidate)));
}

bool is_live(const PeerSession& session, std::int64_t window_ms) { return session.is_live_and_active(window_ms); }

bool is_live(const HostPeerSession& session, std::int64_t window_ms) {
  return session.is_live_and_active(live_window(window_ms));
}

}  // namespace zv::node
