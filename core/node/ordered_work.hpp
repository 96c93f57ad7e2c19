#pragma once
// A per-session queue of work that must be done one item after the other in the order it was made. The pusher
// that finds no drain running starts one; the drain takes items until the queue is empty, so one drain at a time
// runs and no item waits without a drain.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zv::node {

template <class T>
class OrderedWork {
 public:
  // Items beyond this many waiting are dropped: a channel that never takes them must not grow the queue.
  static constexpr std::size_t kMaxWaiting = 256;

  enum class Pushed { start_drain, queued, dropped };

  Pushed push(T item) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= kMaxWaiting) return Pushed::dropped;
    items_.push_back(std::move(item));
    if (draining_) return Pushed::queued;
    draining_ = true;
    return Pushed::start_drain;
  }

  // The next item for the running drain; nothing when the queue is empty, which ends the drain.
  std::optional<T> next() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
      draining_ = false;
      return std::nullopt;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
  bool draining_ = false;
};

}  // namespace zv::node
