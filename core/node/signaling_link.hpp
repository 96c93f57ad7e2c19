#pragma once
// The signaling link over the application's socket: the core side of the socket while the application reports
// it open. Outgoing messages leave through slot 3 of the callback table; received frames come in through
// InboundFrameQueue and go to the dispatcher one at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>

#include "core/messages/device_records.hpp"
#include "core/messages/signaling_messages.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

class CoreEventCallback;
struct NodeState;

// The presence parameters of this device; its device_id is the node's own identifier once a link has started.
struct PresenceSpec {
  std::string device_name;
  std::string os_version;
  Uuid device_id;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t max_fps = 0;
  messages::DeviceRole role = messages::DeviceRole::both;
  messages::DevicePlatform platform = messages::DevicePlatform::macos;
};

// One message for a link's writer. `written`, when set, learns that the writer handed the text to the
// application; if the writer goes first the sender is dropped unused, so the message can go to the next link.
struct OutboundMessage {
  messages::ClientToServerMsg msg;
  std::optional<runtime::OneshotSender<bool>> written;
};

using LinkSender = runtime::Sender<OutboundMessage>;

// The way into the current link: the sending end of its writer's channel, tagged with the link's number so that
// a link's own tasks clear it only while it is still theirs.
class SignalingOutbox {
 public:
  std::optional<LinkSender> current() const;
  void publish(std::uint64_t link_id, LinkSender sender);
  void clear();
  // Clears only when link_id is still the published link; true when it was.
  bool clear_if(std::uint64_t link_id);
  // Sends while holding the lock; false without a link or on a closed channel.
  bool send(messages::ClientToServerMsg msg) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t link_id_ = 0;
  std::optional<LinkSender> sender_;
};

// Lets one link's writer hand texts to the application only while the link is current. Aborting the writer only
// asks it to stop at its next wait; shut() returns once a hand-over running on another thread has finished, so
// that nothing of a replaced or ended link follows the call that ended it. The hand-over runs under the gate's
// own lock, which nothing else holds while it calls out.
class LinkGate {
 public:
  // Runs write unless the gate is shut; false when it is.
  template <class Write>
  bool pass(Write&& write) {
    std::lock_guard lock(mutex_);
    if (shut_) return false;
    writer_.store(std::this_thread::get_id());
    write();
    writer_.store(std::thread::id());
    return true;
  }
  // From now on pass() runs nothing. Called from inside a hand-over (the application ending the link from slot
  // 3), it does not wait for itself.
  void shut();

 private:
  std::mutex mutex_;
  bool shut_ = false;
  std::atomic<std::thread::id> writer_;
};

// The node-wide queue of messages that should reach the server even across a short reconnect.
using SignalingSendQueue = runtime::Sender<messages::ClientToServerMsg>;

// The way into the current link's reader, with the stop handles of its two tasks.
class InboundFrameQueue {
 public:
  struct Link {
    runtime::Sender<std::string> frames;
    runtime::TaskHandle writer;
    runtime::TaskHandle reader;
    std::shared_ptr<LinkGate> gate;  // the writer's
  };

  void store(Link link);
  // Takes the link out, aborts its writer and reader and shuts the writer's gate; false when none ran.
  bool stop();
  // Passes one frame to the reader; dropped without a link.
  void push(std::string frame) const;

 private:
  mutable std::mutex mutex_;
  std::optional<Link> link_;
};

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
