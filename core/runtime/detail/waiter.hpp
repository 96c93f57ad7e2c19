#pragma once
// The one suspension mechanism behind every waiting primitive of the runtime (channels, mutex, notify, close
// token, manual clock). A primitive keeps suspended waiters in its own queue under its own short lock; whoever
// takes a waiter out of that queue resumes it, exactly once, on the waiter's executor (never inline).
//
// Cancellation: a waiter binds to the cancellation slot of the awaiting coroutine. When cancellation arrives while
// the waiter is queued, the primitive withdraws it. When it arrives after the primitive already handed it a result
// (a value, a lock, a permit) but before the coroutine resumed, that result is given back to the primitive, so a
// cancelled wait never consumes anything and the primitive stays consistent.
//
// An owner of waiters with result R offers, under its own lock:
//   bool withdraw(const Waiter<R>*)   removes a queued waiter; false when it is no longer queued
//   void give_back(R)                 takes back a result that a cancelled waiter did not accept
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace zv::runtime::detail {

template <class R>
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the waiting coroutine with r.
  virtual void resume(R r) = 0;
  // Resumes the waiting coroutine with operation_aborted.
  virtual void resume_cancelled() = 0;

  std::atomic<bool> cancel_requested{false};
};

template <class R>
using WaiterPtr = std::shared_ptr<Waiter<R>>;

// First-in first-out queue of waiters; the owner guards it with its lock.
template <class R>
class WaiterQueue {
 public:
  bool empty() const { return waiters_.empty(); }
  void push(WaiterPtr<R> waiter) { waiters_.push_back(std::move(waiter)); }
  WaiterPtr<R> pop() {
    if (waiters_.empty()) return nullptr;
    WaiterPtr<R> first = std::move(waiters_.front());
    waiters_.pop_front();
    return first;
  }
  std::deque<WaiterPtr<R>> take_all() { return std::exchange(waiters_, {}); }
  bool remove(const Waiter<R>* waiter) {
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [waiter](const auto& w) { return w.get() == waiter; });
    if (it == waiters_.end()) return false;
    waiters_.erase(it);
    return true;
  }

 private:
  std::deque<WaiterPtr<R>> waiters_;
};

template <class R, class Owner, class Handler>
class HandlerWaiter final : public Waiter<R>, public std::enable_shared_from_this<HandlerWaiter<R, Owner, Handler>> {
 public:
  HandlerWaiter(Handler handler, std::weak_ptr<Owner> owner)
      : handler_(std::move(handler)),
        work_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler_))),
        slot_(boost::asio::get_associated_cancellation_slot(handler_)),
        owner_(std::move(owner)) {}

  void resume(R r) override { post(std::optional<R>(std::move(r))); }
  void resume_cancelled() override { post(std::nullopt); }

  auto cancellation_slot() const { return slot_; }

 private:
  void post(std::optional<R> r) {
    auto self = this->shared_from_this();
    boost::asio::post(work_.get_executor(), [self, r = std::move(r)]() mutable { self->finish(std::move(r)); });
  }

  void finish(std::optional<R> r) {
    slot_.clear();
    auto handler = std::move(handler_);
    work_.reset();
    if (r && this->cancel_requested.load()) {
      if (auto owner = owner_.lock()) owner->give_back(std::move(*r));
      r.reset();
    }
    if (r) {
      std::move(handler)(boost::system::error_code{}, std::move(*r));
    } else {
      std::move(handler)(boost::system::error_code(boost::asio::error::operation_aborted), R{});
    }
  }

  Handler handler_;
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work_;
  boost::asio::associated_cancellation_slot_t<Handler> slot_;
  std::weak_ptr<Owner> owner_;
};

template <class R, class Owner, class Enqueue>
struct SuspendInitiation {
  std::shared_ptr<Owner> owner;
  Enqueue enqueue;

  template <class Handler>
  void operator()(Handler handler) {
    auto waiter = std::make_shared<HandlerWaiter<R, Owner, Handler>>(std::move(handler), owner);
    auto slot = waiter->cancellation_slot();
    if (std::optional<R> ready = enqueue(WaiterPtr<R>(waiter))) {
      waiter->resume(std::move(*ready));
      return;
    }
    // The waiter cannot resume before this returns: its completion is posted to the coroutine's executor.
    if (slot.is_connected()) {
      slot.assign([weak_owner = std::weak_ptr<Owner>(owner),
                   weak_waiter = std::weak_ptr<Waiter<R>>(waiter)](boost::asio::cancellation_type) {
        auto w = weak_waiter.lock();
        if (!w) return;
        auto o = weak_owner.lock();
        if (o && o->withdraw(w.get())) {
          w->resume_cancelled();
        } else {
          w->cancel_requested.store(true);
        }
      });
    }
  }
};

// Suspends the awaiting coroutine on owner. enqueue(WaiterPtr<R>) runs once when the wait begins: it returns a
// result that is ready now, or queues the waiter (under the owner's lock) and returns nullopt. A cancelled wait
// ends the coroutine with boost::system::system_error(operation_aborted), as Asio's own waits do. R must be
// default-constructible.
//
// Not a coroutine on purpose: g++ 12 destroys temporaries of a co_await full-expression twice (GCC PR 100611), so
// arguments with state must not be built inside a co_await expression.
template <class R, class Owner, class Enqueue>
boost::asio::awaitable<R> suspend(std::shared_ptr<Owner> owner, Enqueue enqueue) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, R)>(
      SuspendInitiation<R, Owner, Enqueue>{std::move(owner), std::move(enqueue)}, boost::asio::use_awaitable);
}

}  // namespace zv::runtime::detail
