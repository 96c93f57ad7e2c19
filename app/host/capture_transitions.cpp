#include "app/host/capture_transitions.hpp"

#include <QtGlobal>

#include <utility>

namespace zv::app::host {
namespace {
// The generation of the capture queue the calling thread runs transitions for (0: none).
thread_local std::uint64_t tTransitionGeneration = 0;
}  // namespace

CaptureTransitions::CaptureTransitions(QueueFactory makeQueue, TransitionTimer timer,
                                       std::chrono::milliseconds timeLimit, std::function<void()> onLeftBehind)
    : makeQueue_(std::move(makeQueue)),
      timer_(std::move(timer)),
      timeLimit_(timeLimit),
      onLeftBehind_(std::move(onLeftBehind)),
      queue_(makeQueue_("zv-host-capture")) {}

void CaptureTransitions::enqueue(std::function<void()> op) {
  std::lock_guard lock(lock_);
  pending_.push_back(std::move(op));
  const std::uint64_t generation = generation_;
  queue_->post([this, generation] { runNext(generation); });
}

void CaptureTransitions::runNext(std::uint64_t generation) {
  std::function<void()> op;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(lock_);
    // A queue left behind runs nothing more.
    if (generation != generation_ || pending_.empty()) return;
    op = std::move(pending_.front());
    pending_.pop_front();
    serial = ++serial_;
    running_ = serial;
  }
  timer_(timeLimit_, [this, generation, serial] { checkTimeLimit(generation, serial); });
  tTransitionGeneration = generation;
  op();
  std::lock_guard lock(lock_);
  if (running_ == serial) running_.reset();
  // A queue left behind has done its last job: its thread may go.
  if (generation != generation_) finishedStuckQueues_.push_back(generation);
}

std::vector<std::unique_ptr<support::SerialQueue>> CaptureTransitions::takeFinishedStuckQueues() {
  std::vector<std::unique_ptr<support::SerialQueue>> done;
  for (const std::uint64_t generation : std::exchange(finishedStuckQueues_, {})) {
    if (auto it = stuckQueues_.find(generation); it != stuckQueues_.end()) {
      done.push_back(std::move(it->second));
      stuckQueues_.erase(it);
    }
  }
  return done;
}

void CaptureTransitions::checkTimeLimit(std::uint64_t generation, std::uint64_t serial) {
  std::vector<std::unique_ptr<support::SerialQueue>> finished;
  {
    std::lock_guard lock(lock_);
    finished = takeFinishedStuckQueues();
    if (closing_ || generation != generation_ || running_ != serial) return;
    if (stuckQueues_.size() >= kMaxStuck) {
      // Each transition left behind keeps a thread until it returns: with this many, the next ones wait for
      // the stuck one after all, and it is looked at again a time limit later.
      qWarning("[ZVRemote MacHost] Capture transition did not finish within %lld ms; %zu stuck already, waiting for it",
               static_cast<long long>(timeLimit_.count()), stuckQueues_.size());
      timer_(timeLimit_, [this, generation, serial] { checkTimeLimit(generation, serial); });
      return;
    }
    // The stuck transition keeps its thread until it returns; what it started then is dropped (see
    // onCurrentQueue), and the waiting transitions go on on a new queue.
    qWarning("[ZVRemote MacHost] Capture transition did not finish within %lld ms; dropping its stream",
             static_cast<long long>(timeLimit_.count()));
    running_.reset();
    const std::uint64_t next = ++generation_;
    stuckQueues_.emplace(generation, std::move(queue_));
    queue_ = makeQueue_("zv-host-capture");
    onLeftBehind_();
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      queue_->post([this, next] { runNext(next); });
    }
  }
  // Their threads end outside the lock: a finishing job takes it last.
  finished.clear();
}

std::size_t CaptureTransitions::stuck() {
  std::lock_guard lock(lock_);
  return stuckQueues_.size() - finishedStuckQueues_.size();
}

bool CaptureTransitions::onCurrentQueue() const { return tTransitionGeneration == generation_; }

void CaptureTransitions::sync(const std::function<void()>& fn) {
  support::SerialQueue* queue = nullptr;
  {
    std::lock_guard lock(lock_);
    queue = queue_.get();
  }
  queue->sync(fn);
}

void CaptureTransitions::close() {
  {
    std::lock_guard lock(lock_);
    if (closing_) return;
    closing_ = true;
  }
  queue_->close();
  for (auto& [generation, q] : stuckQueues_) q->close();
}

}  // namespace zv::app::host
