#include "app/host/encode_queue.hpp"

namespace zv::app::host {

EncodeQueue::Pushed EncodeQueue::push(PendingPicture picture) {
  std::lock_guard lock(mutex_);
  Pushed pushed;
  if (waiting_.size() >= kCapacity) {
    pushed.droppedKeyframe = waiting_.front().isKeyframe();
    waiting_.pop_front();
    ++dropped_;
  }
  waiting_.push_back(std::move(picture));
  pushed.startDrain = !draining_;
  draining_ = true;
  return pushed;
}

std::optional<PendingPicture> EncodeQueue::pop() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    draining_ = false;
    return std::nullopt;
  }
  auto picture = std::move(waiting_.front());
  waiting_.pop_front();
  return picture;
}

std::size_t EncodeQueue::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t EncodeQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace zv::app::host
