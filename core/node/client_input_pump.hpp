#pragma once
// The client's input on its way to the host: each packet is queued with the session it is meant for, and one
// long-lived pump sends the queue in order, merging runs of pointer moves that piled up while a send was busy.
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

// Sends every queued item on its session: fast packets on "zv-fast", reliable ones on "zv-ctrl", each send
// awaited before the next. Consecutive absolute moves of one session keep only the last; consecutive relative
// moves, and scroll steps with the same precise flag, add up (saturating); moves and scrolls without movement are
// not sent. Ends when the queue ends.
boost::asio::awaitable<void> run_client_input_pump(runtime::Receiver<ClientInputCmd> queue);

}  // namespace zv::node
