#pragma once
// The completion of one key exchange, shared by every call that waits for it: a single-assignment result
// and a wake-up for every waiting task. The first result stored wins; later ones are discarded, so that a
// late reply cannot overwrite what waiting callers already saw.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

// The agreed `kx_id`, or the error text of the exchange.
using KxResult = Result<Uuid>;

class KxWaiter {
 public:
  static std::shared_ptr<KxWaiter> create() { return std::make_shared<KxWaiter>(); }

  // Stores the result unless one is stored already, and wakes every waiting task.
  void finish(KxResult result);

  // The stored result, or nothing once `deadline` passes on `clock` first.
  boost::asio::awaitable<std::optional<KxResult>> wait_until(runtime::Clock& clock,
                                                             runtime::Clock::TimePoint deadline);

 private:
  std::mutex mutex_;
  std::optional<KxResult> result_;
  std::vector<runtime::Sender<KxResult>> waiting_;
};

}  // namespace zv::e2ee
