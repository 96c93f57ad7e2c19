#include "core/turn/client/periodic_timer.hpp"

#include <stdexcept>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"

namespace zv::turn::client {
namespace {

using namespace std::chrono_literals;
namespace trace = runtime::trace;

// What the first expiry does; the later ones return at once.
enum class First { FailWithSystemError, FailWithOtherException, WaitAnHour };

class Handler final : public PeriodicTimerHandler {
 public:
  Handler(First first, std::shared_ptr<runtime::Clock> clock) : first_(first), clock_(std::move(clock)) {}
  int expiries = 0;

  boost::asio::awaitable<runtime::Clock::Duration> on_timeout(TimerIdRefresh) override {
    if (++expiries == 1) {
      switch (first_) {
        case First::FailWithSystemError: throw boost::system::system_error(boost::asio::error::connection_refused);
        case First::FailWithOtherException: throw std::runtime_error("handler broke");
        case First::WaitAnHour: co_await clock_->sleep_for(1h); break;
      }
    }
    co_return 10s;
  }
  bool stopped() const override { return false; }

 private:
  First first_;
  std::shared_ptr<runtime::Clock> clock_;
};

std::size_t errors(const trace::Capture& capture) {
  std::size_t n = 0;
  for (const auto& e : capture.events()) n += e.level == trace::Level::error;
  return n;
}

TEST(PeriodicTimerTest, AFailedExpiryIsLoggedAndTheTimerGoesOn) {
  for (const First failure : {First::FailWithSystemError, First::FailWithOtherException}) {
    SCOPED_TRACE(static_cast<int>(failure));
    trace::Capture capture;
    runtime::TestLoop loop;
    auto handler = std::make_shared<Handler>(failure, loop.clock());
    PeriodicTimer timer(TimerIdRefresh::Alloc, 10s, loop.executor(), loop.clock());
    ASSERT_TRUE(timer.start(handler));
    loop.advance(10s);
    EXPECT_EQ(handler->expiries, 1);
    const auto logged = capture.find("refresh timer expiry failed");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, trace::Level::error);
    EXPECT_EQ(logged[0].field("id"), "Alloc");
    EXPECT_TRUE(timer.is_running());
    loop.advance(10s);
    EXPECT_EQ(handler->expiries, 2);
    timer.stop();
  }
}

TEST(PeriodicTimerTest, StopEndsQuietlyInTheWaitAndInTheHandler) {
  for (const bool in_handler : {false, true}) {
    SCOPED_TRACE(in_handler ? "in the handler" : "in the wait");
    trace::Capture capture;
    runtime::TestLoop loop;
    auto handler = std::make_shared<Handler>(First::WaitAnHour, loop.clock());
    PeriodicTimer timer(TimerIdRefresh::Perms, 10s, loop.executor(), loop.clock());
    ASSERT_TRUE(timer.start(handler));
    loop.run_ready();
    if (in_handler) loop.advance(10s);
    EXPECT_EQ(handler->expiries, in_handler ? 1 : 0);
    timer.stop();
    loop.run_ready();
    EXPECT_FALSE(timer.is_running());
    EXPECT_EQ(errors(capture), 0u);
    loop.advance(2h);
    EXPECT_EQ(handler->expiries, in_handler ? 1 : 0);
  }
}

}  // namespace
}  // namespace zv::turn::client
