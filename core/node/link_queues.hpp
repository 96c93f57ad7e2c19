#pragma once
// The ways into and out of a signaling link: the outbox its writer reads, the gate the writer hands texts through,
// the queue of frames for its reader, and the node-wide queue of messages that outlive a link.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/messages/signaling_messages.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/task.hpp"

namespace zv::node {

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

}  // namespace zv::node
