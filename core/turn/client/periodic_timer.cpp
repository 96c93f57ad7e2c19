#include "core/turn/client/periodic_timer.hpp"

#include <exception>
#include <string>

#include "core/runtime/task_errors.hpp"
#include "core/runtime/trace.hpp"

namespace zv::turn::client {
namespace {

constexpr std::string_view kModule = "turn::client::periodic_timer";

boost::asio::awaitable<void> run_timer(TimerIdRefresh id, runtime::Clock::Duration interval,
                                       std::shared_ptr<PeriodicTimerHandler> handler,
                                       std::shared_ptr<runtime::Clock> clock) {
  const std::string name(timer_id_text(id));
  for (;;) {
    try {
      co_await clock->sleep_for(interval);
    } catch (...) {
      // stop() cancels the wait: the expected end. A wait that fails otherwise cannot be retried without
      // spinning, so the timer ends, and says so.
      if (!runtime::is_abort(std::current_exception())) {
        runtime::trace::error(kModule, "refresh timer wait failed, timer ended",
                              {{"id", name}, {"error", runtime::describe_exception(std::current_exception())}});
      }
      co_return;
    }
    try {
      interval = co_await handler->on_timeout(id);
    } catch (...) {
      if (runtime::is_abort(std::current_exception())) co_return;
      // A failed expiry is a failed refresh: the next one comes after the same interval.
      runtime::trace::error(kModule, "refresh timer expiry failed",
                            {{"id", name}, {"error", runtime::describe_exception(std::current_exception())}});
    }
    if (handler->stopped()) co_return;
  }
}

}  // namespace

std::string_view timer_id_text(TimerIdRefresh id) { return id == TimerIdRefresh::Alloc ? "Alloc" : "Perms"; }

PeriodicTimer::PeriodicTimer(TimerIdRefresh id, runtime::Clock::Duration interval,
                             boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock)
    : id_(id), interval_(interval), executor_(std::move(executor)), clock_(std::move(clock)) {}

PeriodicTimer::~PeriodicTimer() { task_.abort(); }

bool PeriodicTimer::start(std::shared_ptr<PeriodicTimerHandler> handler) {
  std::lock_guard lock(mutex_);
  if (started_) return false;
  started_ = true;
  task_ = runtime::spawn(executor_, run_timer(id_, interval_, std::move(handler), clock_), "turn-refresh");
  return true;
}

void PeriodicTimer::stop() {
  std::lock_guard lock(mutex_);
  started_ = false;
  task_.abort();
}

bool PeriodicTimer::is_running() const {
  std::lock_guard lock(mutex_);
  return started_ && !task_.is_finished();
}

}  // namespace zv::turn::client
