#pragma once
// A mutex for coroutines: lock() suspends instead of blocking the thread, so it may be held across a co_await
// (where a std::mutex never may). Waiters get the lock first come, first served. A waiter cancelled while it
// waits leaves the queue; one cancelled just as the lock reached it passes the lock on.
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace zv::runtime {

class AsyncMutex {
 public:
  struct State;

  // Holds the lock until it is destroyed or unlock() is called.
  class Guard {
   public:
    Guard() = default;  // holds nothing
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }

    bool owns_lock() const { return state_ != nullptr; }
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();
  bool is_locked() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::runtime
