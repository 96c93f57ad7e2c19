#pragma once
// A one-way close signal shared by copies: once any copy closes it, it stays closed, and every wait ends.
// It marks an event that stays true (ready, connected, closed). As a stop it serves only a task that must answer
// its stop; a task that just ends is stopped by aborting its TaskHandle (task.hpp).
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zv::runtime {

class CloseToken {
 public:
  struct State;

  CloseToken();  // open

  // Closes the token; later calls do nothing. Safe from any thread.
  void close() const;
  bool is_closed() const;
  // Completes once the token is closed (at once when it is). Cancellable. A waiter keeps the token's state alive,
  // so a token that nobody can close any more leaves its waiters waiting until they are cancelled.
  boost::asio::awaitable<void> wait() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::runtime
