#pragma once
// The frames this node sends each peer on data channels, and the file-transfer calls that wait for a tunnel to it,
// go out in the order they were handed over, each whole before the next one starts: a peer serves an upload's
// pieces in the order they arrive, and a reply that leaves whole is read before the ones behind it. One drain a
// peer sends what waits. What waits is bounded for each peer in count and bytes (a peer whose requests are answered
// faster than the channel carries the answers cannot make this node hold them without limit); a frame that finds
// nothing waiting is always taken. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/uuid.hpp"

namespace zv::node {

class PeerFrameOrder {
 public:
  using Send = std::function<boost::asio::awaitable<void>()>;

  static constexpr std::size_t kMaxWaiting = 256;
  static constexpr std::uint64_t kMaxWaitingBytes = std::uint64_t{64} << 20;

  enum class Pushed { start_drain, queued, refused };

  // Queues send (of about bytes) behind what waits for peer. start_drain: the caller starts peer's drain.
  Pushed push(const Uuid& peer, std::uint64_t bytes, Send send);
  // The next send for peer's running drain; none when nothing waits, which ends the drain.
  std::optional<Send> next(const Uuid& peer);
  // Ends peer's drain early and drops what waits for it: a later push starts a new drain.
  void forget(const Uuid& peer);
  // Drops what waits for every peer: at the node's end, once its tasks are gone, since a waiting send holds the
  // node's state and would otherwise keep it alive.
  void forget_all();

 private:
  struct Waiting {
    std::deque<std::pair<std::uint64_t, Send>> sends;
    std::uint64_t bytes = 0;
  };

  std::mutex mutex_;
  // A peer is here while its drain runs.
  std::map<Uuid, Waiting> peers_;
};

}  // namespace zv::node
