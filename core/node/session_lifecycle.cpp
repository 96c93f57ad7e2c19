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

boost::asio::awaitable<void> apply_early_candidates(PeerSession& session, std::vector<IceCandidateRecord> list) {
  for (auto& candidate : list) (void)co_await session.add_remote_candidate(std::move(candidate));
}

}  // namespace zv::node
