#pragma once
// The manager's shared tables: tunnels by peer device, retry cooldowns by peer, and the remote candidates that
// arrived before their tunnel. Each has its own lock, held only for one look, insertion, removal or swap.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/rtc/session_description.hpp"
#include "core/runtime/uuid.hpp"
#include "core/tunnel/tunnel.hpp"

namespace zv::p2p_rpc {

// Tunnel ids the early table holds before a candidate for yet another one empties it, and the candidates it
// keeps for one tunnel id.
inline constexpr std::size_t kMaxEarlyTunnelIds = 32;
inline constexpr std::size_t kMaxEarlyCandidatesPerTunnel = 64;

class TunnelTable {
 public:
  std::shared_ptr<P2pRpcTunnel> get(const Uuid& peer) const;
  // The peer's tunnel when its id is tunnel_id.
  std::shared_ptr<P2pRpcTunnel> get(const Uuid& peer, const Uuid& tunnel_id) const;
  // The peer's open channel (looked at under the table's lock).
  std::shared_ptr<DataChannel> open_channel(const Uuid& peer) const;
  // Inserts tunnel under its peer; the tunnel it replaces, if any. A closed table keeps nothing and gives the
  // tunnel itself back, so that the caller's close of what it got ends it.
  std::shared_ptr<P2pRpcTunnel> insert(std::shared_ptr<P2pRpcTunnel> tunnel);
  struct Joined {
    std::shared_ptr<P2pRpcTunnel> current;    // the tunnel the caller waits on; null when the table is closed
    std::shared_ptr<P2pRpcTunnel> displaced;  // a closed tunnel that tunnel replaced
  };
  // Inserts tunnel unless the peer's entry is a tunnel not closed yet: that set-up is joined (it is the current
  // one), never replaced, so that two calls at once open one tunnel and send one offer.
  Joined insert_unless_live(std::shared_ptr<P2pRpcTunnel> tunnel);
  // Runs send under the table's lock while tunnel_id is the peer's entry (its result: whether it ran), so that
  // what a removed tunnel would still send never follows what its successor sent.
  template <class Send>
  bool send_while_current(const Uuid& peer, const Uuid& tunnel_id, Send&& send) const {
    std::lock_guard lock(mutex_);
    const auto it = tunnels_.find(peer);
    if (it == tunnels_.end() || it->second->tunnel_id() != tunnel_id) return false;
    send();
    return true;
  }
  // Removes the peer's entry when it is the tunnel tunnel_id, so that an old tunnel's handlers never remove a
  // newer one; the removed tunnel.
  std::shared_ptr<P2pRpcTunnel> remove_if(const Uuid& peer, const Uuid& tunnel_id);
  std::vector<std::shared_ptr<P2pRpcTunnel>> take_all();
  // take_all() for good: a stopping node must not be left with a tunnel that a late offer or call opened.
  std::vector<std::shared_ptr<P2pRpcTunnel>> close();

 private:
  mutable std::mutex mutex_;
  std::map<Uuid, std::shared_ptr<P2pRpcTunnel>> tunnels_;
  bool closed_ = false;
};

class RetryCooldowns {
 public:
  // True while now_ms lies before the peer's cooldown.
  bool blocked(const Uuid& peer, std::uint64_t now_ms) const;
  // No new outbound tunnel to peer before until_ms; expired entries of other peers go on the way.
  void set(const Uuid& peer, std::uint64_t until_ms, std::uint64_t now_ms);
  void clear(const Uuid& peer);
  void clear_all();

 private:
  mutable std::mutex mutex_;
  std::map<Uuid, std::uint64_t> until_;
};

class EarlyCandidates {
 public:
  // Keeps the candidate for its tunnel id: the table is emptied first when it holds more than kMaxEarlyTunnelIds
  // ids, and a list already holding kMaxEarlyCandidatesPerTunnel candidates takes no more.
  void add(const Uuid& tunnel_id, rtc::IceCandidateInit candidate);
  // The tunnel id's candidates in arrival order, removed from the table.
  std::vector<rtc::IceCandidateInit> take(const Uuid& tunnel_id);
  void clear();
  std::size_t tunnel_ids() const;

 private:
  mutable std::mutex mutex_;
  std::map<Uuid, std::vector<rtc::IceCandidateInit>> by_tunnel_;
};

}  // namespace zv::p2p_rpc
