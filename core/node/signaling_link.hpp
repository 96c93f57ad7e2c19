#pragma once
// The tasks of a signaling link over the application's socket: the core side of the socket while the
// application reports it open. Outgoing messages leave through slot 3 of the callback table; received frames come
// in through InboundFrameQueue and go to the dispatcher one at a time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/messages/signaling_messages.hpp"
#include "core/node/link_queues.hpp"
#include "core/node/presence_spec.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"

namespace zv::node {

class CoreEventCallback;
struct NodeState;

// How long the send pump tries to find a link for one message: 45 tries, 80 ms apart (3.6 s).
inline constexpr int kSendTries = 45;
inline constexpr auto kSendRetryGap = std::chrono::milliseconds(80);
inline constexpr auto kHeartbeatPeriod = std::chrono::seconds(5);
// A link is given up when nothing arrived for longer than this at a heartbeat.
inline constexpr std::int64_t kHeartbeatSilenceMs = 13000;

// Monotonic milliseconds of clock, for the silence decisions of a link.
std::int64_t monotonic_millis(const runtime::Clock& clock);

// The writer of one link: writes every message to slot 3 and sends a ping every 5 s; gives the link up (slot 0
// "ws_heartbeat_timeout") when nothing arrived for more than 13000 ms. Everything it hands to the application
// passes `gate`.
boost::asio::awaitable<void> run_heartbeat(runtime::Receiver<OutboundMessage> outgoing,
                                           std::shared_ptr<CoreEventCallback> events,
                                           std::shared_ptr<std::atomic<std::int64_t>> last_inbound,
                                           std::shared_ptr<SignalingOutbox> outbox, std::uint64_t link_id,
                                           std::shared_ptr<runtime::Clock> clock, std::shared_ptr<LinkGate> gate);

// The reader of one link: reads each frame as a server message and awaits the dispatcher on it.
boost::asio::awaitable<void> run_server_message_loop(runtime::Receiver<std::string> frames,
                                                     std::shared_ptr<std::atomic<std::int64_t>> last_inbound,
                                                     std::shared_ptr<NodeState> node);

// The first message of every link: this device's presence with the node's key, version and environment.
messages::client_to_server::RegisterPresence presence_registration(const NodeState& node, const PresenceSpec& spec);

// The node-wide pump of the SignalingSendQueue: each message, in order, goes to whichever link is current,
// waiting up to 3.6 s for one; a link that goes before writing it passes it on to the next one. The 3.6 s bound
// the wait for a writer's acknowledgement too: a message whose write stalls that long is given up (it may still
// be written), so that a stalled link cannot hold the queue.
boost::asio::awaitable<void> send_signaling(runtime::Receiver<messages::ClientToServerMsg> queue,
                                            std::shared_ptr<SignalingOutbox> outbox,
                                            std::shared_ptr<runtime::Clock> clock);

}  // namespace zv::node
