#include "core/runtime/clock.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/detail/waiter.hpp"

namespace zv::runtime {
namespace {

template <class Unit>
std::int64_t since_epoch(Clock::WallTime wall) {
  auto count = std::chrono::duration_cast<Unit>(wall.time_since_epoch()).count();
  return count < 0 ? 0 : static_cast<std::int64_t>(count);
}

class SystemClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }

  boost::asio::awaitable<void> sleep_until(TimePoint deadline) override {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, deadline);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

boost::asio::awaitable<void> Clock::sleep_for(Duration duration) { return sleep_until(monotonic() + duration); }

std::int64_t Clock::wall_millis() const { return since_epoch<std::chrono::milliseconds>(wall_now()); }
std::int64_t Clock::wall_micros() const { return since_epoch<std::chrono::microseconds>(wall_now()); }

const std::shared_ptr<Clock>& system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

std::int64_t now_millis() { return since_epoch<std::chrono::milliseconds>(std::chrono::system_clock::now()); }
std::int64_t now_micros() { return since_epoch<std::chrono::microseconds>(std::chrono::system_clock::now()); }

struct ManualClock::State {
  using Key = std::pair<TimePoint, std::uint64_t>;

  mutable std::mutex mutex;
  TimePoint now{std::chrono::hours(1)};
  WallTime wall_at_origin;
  TimePoint origin{std::chrono::hours(1)};
  std::uint64_t next_seq = 0;
  std::map<Key, detail::WaiterPtr<bool>> sleepers;

  bool withdraw(const detail::Waiter<bool>* waiter) {
    std::lock_guard lock(mutex);
    for (auto it = sleepers.begin(); it != sleepers.end(); ++it) {
      if (it->second.get() == waiter) {
        sleepers.erase(it);
        return true;
      }
    }
    return false;
  }
  // A woken sleeper that was cancelled has nothing to return.
  void give_back(bool) {}
};

namespace {
boost::asio::awaitable<bool> sleep_on(const std::shared_ptr<ManualClock::State>& state, Clock::TimePoint deadline) {
  return detail::suspend<bool>(state, [state, deadline](detail::WaiterPtr<bool> waiter) -> std::optional<bool> {
    std::lock_guard lock(state->mutex);
    if (deadline <= state->now) return true;
    state->sleepers.emplace(ManualClock::State::Key{deadline, state->next_seq++}, std::move(waiter));
    return std::nullopt;
  });
}
}  // namespace

ManualClock::ManualClock(WallTime wall_start) : state_(std::make_shared<State>()) {
  state_->wall_at_origin = wall_start;
}

ManualClock::~ManualClock() {
  std::map<State::Key, detail::WaiterPtr<bool>> left;
  {
    std::lock_guard lock(state_->mutex);
    left.swap(state_->sleepers);
  }
  for (auto& [key, waiter] : left) waiter->resume_cancelled();
}

Clock::WallTime ManualClock::wall_now() const {
  std::lock_guard lock(state_->mutex);
  return state_->wall_at_origin +
         std::chrono::duration_cast<WallTime::duration>(state_->now - state_->origin);
}

Clock::TimePoint ManualClock::monotonic() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

boost::asio::awaitable<void> ManualClock::sleep_until(TimePoint deadline) {
  co_await sleep_on(state_, deadline);
}

void ManualClock::advance(Duration duration) { advance_to(monotonic() + duration); }

void ManualClock::advance_to(TimePoint deadline) {
  std::vector<detail::WaiterPtr<bool>> due;
  {
    std::lock_guard lock(state_->mutex);
    if (deadline <= state_->now) return;
    // Resumption is posted in this order, so sleepers run in deadline order on a shared executor.
    while (!state_->sleepers.empty() && state_->sleepers.begin()->first.first <= deadline) {
      auto first = state_->sleepers.begin();
      state_->now = first->first.first;
      due.push_back(std::move(first->second));
      state_->sleepers.erase(first);
    }
    state_->now = deadline;
  }
  for (auto& waiter : due) waiter->resume(true);
}

void ManualClock::set_wall(WallTime wall) {
  std::lock_guard lock(state_->mutex);
  state_->wall_at_origin = wall - std::chrono::duration_cast<WallTime::duration>(state_->now - state_->origin);
}

std::optional<Clock::TimePoint> ManualClock::next_deadline() const {
  std::lock_guard lock(state_->mutex);
  if (state_->sleepers.empty()) return std::nullopt;
  return state_->sleepers.begin()->first.first;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

bool ManualClock::has_sleeper_until(TimePoint deadline) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->sleepers.lower_bound(State::Key{deadline, 0});
  return it != state_->sleepers.end() && it->first.first == deadline;
}

Interval::Interval(std::shared_ptr<Clock> clock, Clock::Duration period)
    : clock_(std::move(clock)), period_(period), next_(clock_->monotonic()) {}

boost::asio::awaitable<void> Interval::tick() {
  co_await ready();
  consume();
}

boost::asio::awaitable<void> Interval::ready() { return clock_->sleep_until(next_); }

}  // namespace zv::runtime
