#pragma once
// The client's input on its way to the host: each packet is queued with the session it is meant for, and one
// long-lived pump sends the queue in order, merging runs of pointer moves that piled up while the session's
// "zv-fast" channel was full.
#include <cstdint>
#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/messages/input_packets.hpp"
#include "core/node/media_sessions.hpp"
#include "core/runtime/channel.hpp"

namespace zv::node {

struct ClientInputCmd {
  std::variant<messages::FastInputPacket, messages::ReliableInputPacket> packet;
  // The active client session when the packet was queued; items of different sessions never merge.
  std::shared_ptr<ClientPeerSession> session;
};

using ClientInputQueue = runtime::Sender<ClientInputCmd>;

// A "zv-fast" channel holding this many bytes not yet on the wire is full: the link is some 60 pointer packets
// behind, and a merged move loses nothing a user sees while it saves the link a backlog.
inline constexpr std::uint64_t kFastChannelFullBytes = 1024;

// Sends every queued item on its session: fast packets on "zv-fast", reliable ones on "zv-ctrl", each send
// awaited before the next. While the session's "zv-fast" channel has room every pointer packet goes out as it
// came; once it is full, consecutive queued absolute moves of one session keep only the last, and consecutive
// relative moves, and scroll steps with the same precise flag, add up (saturating). Moves and scrolls without
// movement are not sent. Ends when the queue ends.
boost::asio::awaitable<void> run_client_input_pump(runtime::Receiver<ClientInputCmd> queue);

}  // namespace zv::node
