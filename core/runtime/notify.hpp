#pragma once
// Wakes waiting coroutines. notify_one() wakes the longest waiter, or leaves one permit that the next wait()
// takes at once (permits do not add up); notify_all() wakes every coroutine waiting now and leaves nothing.
// A waiter cancelled just as a notify_one() reached it passes the wake-up on.
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zv::runtime {

class Notify {
 public:
  struct State;

  Notify();
  ~Notify();  // cancels the coroutines still waiting
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_all();
  boost::asio::awaitable<void> wait();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::runtime
