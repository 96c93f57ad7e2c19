#pragma once
// A value that one side hands to one waiting coroutine, once: Promise resolves, Future is awaited. Main thread.
//
// Resolving resumes the waiter at once, on the resolver's stack. A promise dropped unresolved resumes its waiter
// with no value, so that no coroutine waits forever on an answer that cannot come.
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace zv::app::support {

namespace detail {
template <class T>
struct OneShotState {
  std::optional<T> value;
  bool done = false;
  std::coroutine_handle<> waiter;

  void finish(std::optional<T> v) {
    if (done) return;
    done = true;
    value = std::move(v);
    if (auto w = std::exchange(waiter, {})) w.resume();
  }
};
}  // namespace detail

template <class T>
class Future {
 public:
  explicit Future(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { state_->waiter = waiter; }
  // The value, or none when the promise was dropped unresolved.
  std::optional<T> await_resume() { return std::move(state_->value); }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::OneShotState<T>>()) {}
  Promise(Promise&&) noexcept = default;
  Promise& operator=(Promise&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise() { abandon(); }

  Future<T> future() const { return Future<T>(state_); }
  // Resumes the waiter with value (now), or keeps it for a later await. Only the first resolution counts.
  void resolve(T value) {
    if (state_) state_->finish(std::move(value));
  }

 private:
  void abandon() {
    if (state_) state_->finish(std::nullopt);
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

}  // namespace zv::app::support
