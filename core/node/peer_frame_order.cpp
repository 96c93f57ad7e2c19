#include "core/node/peer_frame_order.hpp"

namespace zv::node {

PeerFrameOrder::Pushed PeerFrameOrder::push(const Uuid& peer, std::uint64_t bytes, Send send) {
  std::lock_guard lock(mutex_);
  const auto [it, first] = peers_.try_emplace(peer);
  Waiting& waiting = it->second;
  if (!waiting.sends.empty() &&
      (waiting.sends.size() >= kMaxWaiting || waiting.bytes + bytes > kMaxWaitingBytes)) {
    return Pushed::refused;
  }
  waiting.sends.emplace_back(bytes, std::move(send));
  waiting.bytes += bytes;
  return first ? Pushed::start_drain : Pushed::queued;
}

std::optional<PeerFrameOrder::Send> PeerFrameOrder::next(const Uuid& peer) {
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return std::nullopt;
  Waiting& waiting = it->second;
  if (waiting.sends.empty()) {
    peers_.erase(it);
    return std::nullopt;
  }
  auto [bytes, send] = std::move(waiting.sends.front());
  waiting.sends.pop_front();
  waiting.bytes -= bytes;
  return std::move(send);
}

void PeerFrameOrder::forget(const Uuid& peer) {
  std::lock_guard lock(mutex_);
  peers_.erase(peer);
}

void PeerFrameOrder::forget_all() {
  std::map<Uuid, Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(peers_);
  }
}

}  // namespace zv::node
