#include "core/turn/client/periodic_timer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace zv::turn::client {
namespace {

boost::asio::awaitable<void> run_timer(TimerIdRefresh id, runtime::Clock::Duration interval, runtime::CloseToken close,
                                       std::shared_ptr<PeriodicTimerHandler> handler,
                                       std::shared_ptr<runtime::Clock> clock) {
  using namespace boost::asio::experimental::awaitable_operators;
  try {
    for (;;) {
      auto woke = co_await (close.wait() || clock->sleep_for(interval));
      if (woke.index() == 0) co_return;
      interval = co_await handler->on_timeout(id);
      if (handler->stopped()) co_return;
    }
  } catch (const boost::system::system_error&) {
    // Aborted by stop(): the wait in progress was cancelled.
  } catch (const boost::asio::multiple_exceptions&) {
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
  if (close_) return false;
  close_.emplace();
  task_ = runtime::spawn(executor_, run_timer(id_, interval_, *close_, std::move(handler), clock_), "turn-refresh");
  return true;
}

void PeriodicTimer::stop() {
  std::lock_guard lock(mutex_);
  if (close_) close_->close();
  close_.reset();
  task_.abort();
}

bool PeriodicTimer::is_running() const {
  std::lock_guard lock(mutex_);
  return close_ && !task_.is_finished();
}

}  // namespace zv::turn::client
