#include "core/tunnel/tunnel_tables.hpp"

#include <iterator>

namespace zv::p2p_rpc {

std::shared_ptr<P2pRpcTunnel> TunnelTable::get(const Uuid& peer) const {
  std::lock_guard lock(mutex_);
  auto it = tunnels_.find(peer);
  return it == tunnels_.end() ? nullptr : it->second;
}

std::shared_ptr<P2pRpcTunnel> TunnelTable::get(const Uuid& peer, const Uuid& tunnel_id) const {
  auto tunnel = get(peer);
  return tunnel && tunnel->tunnel_id() == tunnel_id ? tunnel : nullptr;
}

std::shared_ptr<DataChannel> TunnelTable::open_channel(const Uuid& peer) const {
  std::lock_guard lock(mutex_);
  auto it = tunnels_.find(peer);
  return it == tunnels_.end() ? nullptr : it->second->open_channel();
}

std::shared_ptr<P2pRpcTunnel> TunnelTable::insert(std::shared_ptr<P2pRpcTunnel> tunnel) {
  std::lock_guard lock(mutex_);
  if (closed_) return tunnel;
  auto& slot = tunnels_[tunnel->peer_device_id()];
  std::swap(slot, tunnel);
  return tunnel;
}

TunnelTable::Joined TunnelTable::insert_unless_live(std::shared_ptr<P2pRpcTunnel> tunnel) {
  std::lock_guard lock(mutex_);
  if (closed_) return {};
  auto& slot = tunnels_[tunnel->peer_device_id()];
  if (slot && slot->is_alive_or_connecting()) return {slot, nullptr};
  std::swap(slot, tunnel);
  return {slot, std::move(tunnel)};
}

std::shared_ptr<P2pRpcTunnel> TunnelTable::remove_if(const Uuid& peer, const Uuid& tunnel_id) {
  std::lock_guard lock(mutex_);
  auto it = tunnels_.find(peer);
  if (it == tunnels_.end() || it->second->tunnel_id() != tunnel_id) return nullptr;
  auto removed = std::move(it->second);
  tunnels_.erase(it);
  return removed;
}

std::vector<std::shared_ptr<P2pRpcTunnel>> TunnelTable::take_all() {
  std::map<Uuid, std::shared_ptr<P2pRpcTunnel>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(tunnels_);
  }
  std::vector<std::shared_ptr<P2pRpcTunnel>> out;
  for (auto& [peer, tunnel] : taken) out.push_back(std::move(tunnel));
  return out;
}

std::vector<std::shared_ptr<P2pRpcTunnel>> TunnelTable::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  return take_all();
}

bool RetryCooldowns::blocked(const Uuid& peer, std::uint64_t now_ms) const {
  std::lock_guard lock(mutex_);
  auto it = until_.find(peer);
  return it != until_.end() && now_ms < it->second;
}

void RetryCooldowns::set(const Uuid& peer, std::uint64_t until_ms, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  std::erase_if(until_, [&](const auto& entry) { return entry.second <= now_ms; });
  until_[peer] = until_ms;
}

void RetryCooldowns::clear(const Uuid& peer) {
  std::lock_guard lock(mutex_);
  until_.erase(peer);
}

void RetryCooldowns::clear_all() {
  std::lock_guard lock(mutex_);
  until_.clear();
}

void EarlyCandidates::add(const Uuid& tunnel_id, rtc::IceCandidateInit candidate) {
  std::lock_guard lock(mutex_);
  if (by_tunnel_.size() > kMaxEarlyTunnelIds) by_tunnel_.clear();
  auto& list = by_tunnel_[tunnel_id];
  if (list.size() < kMaxEarlyCandidatesPerTunnel) list.push_back(std::move(candidate));
}

std::vector<rtc::IceCandidateInit> EarlyCandidates::take(const Uuid& tunnel_id) {
  std::lock_guard lock(mutex_);
  auto node = by_tunnel_.extract(tunnel_id);
  return node ? std::move(node.mapped()) : std::vector<rtc::IceCandidateInit>{};
}

void EarlyCandidates::clear() {
  std::lock_guard lock(mutex_);
  by_tunnel_.clear();
}

std::size_t EarlyCandidates::tunnel_ids() const {
  std::lock_guard lock(mutex_);
  return by_tunnel_.size();
}

}  // namespace zv::p2p_rpc
