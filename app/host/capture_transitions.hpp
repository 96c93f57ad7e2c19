#pragma once
// The host's capture transitions: stream starts and stops, run one at a time on a capture queue, in the order
// they were asked for. A transition that runs past the time limit is logged and left behind on its queue (at
// most kMaxStuck at once), whatever it starts then is dropped, and the transitions after it go on on a fresh
// queue. The queues come from the controller's factory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/support/serial_queue.hpp"

namespace zv::app::host {

using QueueFactory = std::function<std::unique_ptr<support::SerialQueue>(const std::string& name)>;
// Runs the function once the delay has passed (on a queue of the caller's choosing).
using TransitionTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> check)>;

class CaptureTransitions {
 public:
  // timer: how the time limit is watched; onLeftBehind: runs (under the transitions' lock, so it only posts)
  // when a transition is left behind.
  CaptureTransitions(QueueFactory makeQueue, TransitionTimer timer, std::chrono::milliseconds timeLimit,
                     std::function<void()> onLeftBehind);
  ~CaptureTransitions() { close(); }
  CaptureTransitions(const CaptureTransitions&) = delete;
  CaptureTransitions& operator=(const CaptureTransitions&) = delete;

  // Runs op on the capture queue after every transition enqueued before it (any thread).
  void enqueue(std::function<void()> op);
  // Transitions left behind that have not returned yet.
  std::size_t stuck();
  // Whether the calling thread runs transitions of the current queue: what a transition left behind starts is
  // dropped.
  bool onCurrentQueue() const;
  // Runs fn on the current capture queue and waits for it.
  void sync(const std::function<void()>& fn);
  // Runs nothing more; waits for the running transitions of every queue.
  void close();

  static constexpr std::size_t kMaxStuck = 2;

 private:
  void runNext(std::uint64_t generation);
  void checkTimeLimit(std::uint64_t generation, std::uint64_t serial);
  // Under lock_: the queues left behind whose transition has returned, for the caller to end outside it.
  std::vector<std::unique_ptr<support::SerialQueue>> takeFinishedStuckQueues();

  QueueFactory makeQueue_;
  TransitionTimer timer_;
  std::chrono::milliseconds timeLimit_;
  std::function<void()> onLeftBehind_;

  std::mutex lock_;
  std::deque<std::function<void()>> pending_;
  std::uint64_t serial_ = 0;  // of the transition running now
  std::optional<std::uint64_t> running_;
  bool closing_ = false;
  std::atomic<std::uint64_t> generation_{0};  // written under lock_; read by onCurrentQueue() without it
  std::unique_ptr<support::SerialQueue> queue_;
  // The queues left behind, by generation, and those whose transition has returned since.
  std::map<std::uint64_t, std::unique_ptr<support::SerialQueue>> stuckQueues_;
  std::vector<std::uint64_t> finishedStuckQueues_;
};

}  // namespace zv::app::host
