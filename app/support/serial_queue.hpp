#pragma once
// A serial queue: one thread that runs posted functions one at a time, in order, and delayed functions when
// they fall due. The host's media and input queues and the audio player's queue are each one of these.
//
// Any thread may post. runOrPost() runs a function at once on the calling thread when the queue is idle (nothing
// running and nothing due), as one of the queue's jobs would run: the queue starts none meanwhile; otherwise it
// posts it, so that it runs in order after what came before. sync() runs a function on the queue and waits for it
// (run at once when called on the queue itself, so that a queue never waits for itself). Destroying the queue, or
// close(), drops what has not run, lets the running function finish (also one running inline on another thread)
// and joins the thread. A queue may be destroyed by one of its own jobs (its owner's last reference went away
// there): the thread then ends by itself once that job returns.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zv::app::support {

class SerialQueue {
 public:
  explicit SerialQueue(std::string name);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> fn) { postAfter(std::chrono::milliseconds(0), std::move(fn)); }
  // fn must not wait for the queue (no sync()): the queue waits for it.
  void runOrPost(std::function<void()> fn);
  void postAfter(std::chrono::milliseconds delay, std::function<void()> fn);
  // Runs fn on the queue and returns when it has run; does nothing once the queue is closed.
  void sync(const std::function<void()>& fn);
  // Whether the calling thread is the queue's.
  bool isCurrent() const { return std::this_thread::get_id() == threadId_; }
  void close();

 private:
  using Clock = std::chrono::steady_clock;
  // What the thread uses: shared with it, so that it outlives a queue destroyed from its own thread.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    // Ordered by due time, then by the order of posting.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> jobs;
    std::uint64_t nextSeq = 0;
    bool closed = false;
    bool busy = false;  // a job runs, on the queue's thread or inline on a caller's
    std::thread::id inlineCaller;  // the caller whose job runs inline, while one does
    std::condition_variable inlineDone;
  };
  static void run(const std::shared_ptr<State>& state, const std::string& name);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace zv::app::support
