#include "core/node/link_queues.hpp"

#include <utility>

namespace zv::node {

std::optional<LinkSender> SignalingOutbox::current() const {
  std::lock_guard lock(mutex_);
  return sender_;
}

void SignalingOutbox::publish(std::uint64_t link_id, LinkSender sender) {
  std::lock_guard lock(mutex_);
  link_id_ = link_id;
  sender_ = std::move(sender);
}

void SignalingOutbox::clear() {
  std::optional<LinkSender> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(sender_);
}

bool SignalingOutbox::clear_if(std::uint64_t link_id) {
  std::optional<LinkSender> dropped;
  std::lock_guard lock(mutex_);
  if (!sender_ || link_id_ != link_id) return false;
  dropped.swap(sender_);
  return true;
}

bool SignalingOutbox::send(messages::ClientToServerMsg msg) const {
  std::lock_guard lock(mutex_);
  return sender_ && sender_->send(OutboundMessage{std::move(msg), std::nullopt});
}

void InboundFrameQueue::store(Link link) {
  std::optional<Link> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(link_);
  link_ = std::move(link);
}

bool InboundFrameQueue::stop() {
  std::optional<Link> link;
  {
    std::lock_guard lock(mutex_);
    link.swap(link_);
  }
  if (!link) return false;
  link->writer.abort();
  link->reader.abort();
  link->gate->shut();
  return true;
}

void LinkGate::shut() {
  if (writer_.load() == std::this_thread::get_id()) {
    shut_ = true;  // this thread holds the lock, inside pass()
    return;
  }
  std::lock_guard lock(mutex_);
  shut_ = true;
}

void InboundFrameQueue::push(std::string frame) const {
  std::lock_guard lock(mutex_);
  if (link_) link_->frames.send(std::move(frame));
}

}  // namespace zv::node
