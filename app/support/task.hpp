#pragma once
// Main-thread tasks that can be cancelled: a coroutine started by spawn() with a handle, and the guard its body
// checks after every co_await (not cancelled, owner still alive).
//
//   class Owner : public QObject {
//     support::TaskSet tasks_;            // ends every task in the destructor
//     support::TaskHandle retryTask_;     // a task a newer action cancels
//     void retry() { retryTask_.cancel(); retryTask_ = tasks_.spawn(this, &Owner::runRetry, 3); }
//     static QCoro::Task<> runRetry(support::TaskGuard<Owner> self, int attempts) {
//       for (int i = 0; i < attempts; ++i) {
//         co_await self.sleep(std::chrono::milliseconds(200));
//         if (!self) co_return;           // cancelled, or the owner is gone
//         self->tryOnce();
//       }
//     }
//   };
//
// A body is a static function or a lambda without captures: everything it needs comes in as parameters, copied
// into the coroutine frame, and it reaches its owner only through the guard, never through a raw pointer kept
// across an await. Everything here runs on the owner's thread, the main thread.
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace zv::app::support {

class VirtualClock;

namespace detail {
struct TaskState {
  bool cancelled = false;
  bool finished = false;
  // Ends the sleep the body is suspended in, if any.
  std::function<void()> wake;
};
}  // namespace detail

// The handle of a spawned task; an empty handle is "no task". Copies refer to the same task.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  // The body sees itself cancelled at its next check; a sleep it is in ends at once. Idempotent.
  void cancel() const;
  bool isCancelled() const { return state_ && state_->cancelled; }
  bool isFinished() const { return !state_ || state_->finished; }
  bool isEmpty() const { return !state_; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

// Cancels the task and empties the handle ("cancel it and set it to none").
inline void cancelAndClear(TaskHandle& handle) {
  handle.cancel();
  handle = {};
}

// A timed wait that ends early when its task is cancelled. Awaited once.
class Sleep {
 public:
  // ownsState: the sleep is a task of its own (TaskSet::sleep) and marks it finished when it ends.
  Sleep(std::shared_ptr<detail::TaskState> state, std::chrono::milliseconds duration, bool ownsState = false)
      : state_(std::move(state)), duration_(duration), ownsState_(ownsState) {}
  Sleep(Sleep&&) noexcept = default;
  Sleep& operator=(Sleep&&) = delete;
  ~Sleep();

  bool await_ready() const noexcept { return state_->cancelled; }
  void await_suspend(std::coroutine_handle<> waiter);
  void await_resume() noexcept {
    state_->wake = nullptr;
    if (ownsState_) state_->finished = true;
  }
  // Ends the wait now (the virtual clock's wake).
  void wakeNow() { finish(); }

 private:
  void finish();

  std::shared_ptr<detail::TaskState> state_;
  std::chrono::milliseconds duration_;
  bool ownsState_ = false;
  std::coroutine_handle<> waiter_;
  std::unique_ptr<QTimer> timer_;  // made when the wait begins; the awaiter may be moved before that
  VirtualClock* clock_ = nullptr;  // the test clock it waits on instead of a timer
};

// What a task body holds of its owner: a weak reference and the task's cancellation state.
template <class Owner>
class TaskGuard {
 public:
  TaskGuard(Owner* owner, std::shared_ptr<detail::TaskState> state) : owner_(owner), state_(std::move(state)) {}

  // True while the task should go on: not cancelled and the owner alive.
  explicit operator bool() const { return owner_ && !state_->cancelled; }
  bool cancelled() const { return state_->cancelled; }
  // The owner, or null when it is gone. Check the guard first.
  Owner* get() const { return owner_.data(); }
  Owner* operator->() const { return owner_.data(); }
  Owner& operator*() const { return *owner_; }

  // Sleeps for duration; returns early (and at once when already cancelled) when the task is cancelled.
  [[nodiscard]] Sleep sleep(std::chrono::milliseconds duration) const { return Sleep(state_, duration); }

 private:
  QPointer<Owner> owner_;
  std::shared_ptr<detail::TaskState> state_;
};

namespace detail {
template <class Body, class Guard, class... Args>
QCoro::Task<> runTask(std::shared_ptr<TaskState> state, Body body, Guard guard, Args... args) {
  co_await body(std::move(guard), std::move(args)...);
  state->finished = true;
}
}  // namespace detail

// Starts body(TaskGuard<Owner>, args...) now; it runs until its first suspension before spawn returns.
template <class Owner, class Body, class... Args>
TaskHandle spawn(Owner* owner, Body body, Args... args) {
  static_assert(std::is_empty_v<Body> || std::is_pointer_v<Body>,
                "a task body gets its state as parameters and its owner through the guard, never by capture");
  auto state = std::make_shared<detail::TaskState>();
  // The returned task is dropped: the coroutine runs on detached and frees itself when it ends.
  detail::runTask(state, std::move(body), TaskGuard<Owner>(owner, state), std::move(args)...);
  return TaskHandle(state);
}

// The tasks an object owns: it cancels them all when it closes or is destroyed, so that none outlives it.
class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { cancelAll(); }

  template <class Owner, class Body, class... Args>
  TaskHandle spawn(Owner* owner, Body body, Args... args) {
    forgetFinished();
    TaskHandle handle = support::spawn(owner, std::move(body), std::move(args)...);
    if (!handle.isFinished()) tasks_.push_back(handle);
    return handle;
  }
  // A sleep of the owner's own coroutines (member functions that cannot hold a guard): it ends at once when the
  // set is cancelled, so that no coroutine of the owner stays suspended once the owner is gone. The caller
  // checks after it whether the owner still lives.
  [[nodiscard]] Sleep sleep(std::chrono::milliseconds duration);
  void cancelAll();
  std::size_t running() const;

 private:
  void forgetFinished();
  std::vector<TaskHandle> tasks_;
};

}  // namespace zv::app::support
