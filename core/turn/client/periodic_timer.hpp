#pragma once
// A timer that calls its handler after an interval, again and again, on the injectable clock. The handler
// names the interval to the next expiry, so a refresh can follow what the server grants.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace zv::turn::client {

enum class TimerIdRefresh : std::uint8_t { Alloc = 0, Perms = 1 };

// "Alloc" for Alloc, "Perms" otherwise.
std::string_view timer_id_text(TimerIdRefresh id);

class PeriodicTimerHandler {
 public:
  virtual ~PeriodicTimerHandler() = default;
  // Runs one expiry; gives the interval to the next one.
  virtual boost::asio::awaitable<runtime::Clock::Duration> on_timeout(TimerIdRefresh id) = 0;
  // True once the timer should end for good (checked after each expiry).
  virtual bool stopped() const = 0;
};

class PeriodicTimer {
 public:
  PeriodicTimer(TimerIdRefresh id, runtime::Clock::Duration interval, boost::asio::any_io_executor executor,
                std::shared_ptr<runtime::Clock> clock);
  ~PeriodicTimer();  // aborts the running task
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts the task: the first expiry one interval from now. False, with nothing changed, when the timer was
  // started and not stopped since (also when its task ended by itself).
  bool start(std::shared_ptr<PeriodicTimerHandler> handler);
  // Ends the running task (also in the middle of its handler). Returns after asking for the end.
  void stop();
  bool is_running() const;
  TimerIdRefresh id() const { return id_; }
  runtime::Clock::Duration interval() const { return interval_; }

 private:
  const TimerIdRefresh id_;
  const runtime::Clock::Duration interval_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex mutex_;
  bool started_ = false;
  runtime::TaskHandle task_;
};

}  // namespace zv::turn::client
