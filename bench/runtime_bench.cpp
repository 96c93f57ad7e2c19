// Cost of the runtime's channels, mutex and manual clock: values per second through a channel on one thread and
// across threads, an uncontended async lock, and firing sleepers on the manual clock.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

constexpr int kBatch = 1000;

boost::asio::awaitable<void> count_values(Receiver<int> rx, std::int64_t& received) {
  while (auto value = co_await rx.recv()) ++received;
}

void BM_ChannelOneThread(benchmark::State& state) {
  TestLoop loop;
  auto [tx, rx] = unbounded_channel<int>();
  std::int64_t received = 0;
  loop.spawn(count_values(std::move(rx), received));
  loop.run_ready();
  for (auto _ : state) {
    // Alternating sends and runs: every value wakes the waiting receiver.
    for (int i = 0; i < kBatch; ++i) {
      tx.send(i);
      loop.run_ready();
    }
  }
  state.SetItemsProcessed(received);
}
BENCHMARK(BM_ChannelOneThread);

void BM_ChannelAcrossThreads(benchmark::State& state) {
  auto rt = std::move(Runtime::create(1, "zv-bench").value());
  auto [tx, rx] = unbounded_channel<int>();
  std::int64_t received = 0;
  std::promise<void> drained;
  rt->spawn([](Receiver<int> rx, std::int64_t& received, std::promise<void>& drained) -> boost::asio::awaitable<void> {
    while (auto value = co_await rx.recv()) ++received;
    drained.set_value();
  }(std::move(rx), received, drained));
  std::int64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) tx.send(i);
    sent += kBatch;
  }
  { auto last = std::move(tx); }
  drained.get_future().get();
  state.SetItemsProcessed(sent);
  state.counters["received"] = static_cast<double>(received);
}
BENCHMARK(BM_ChannelAcrossThreads)->UseRealTime();

void BM_AsyncMutexUncontended(benchmark::State& state) {
  AsyncMutex mutex;
  for (auto _ : state) {
    auto guard = mutex.try_lock();
    benchmark::DoNotOptimize(guard);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsyncMutexUncontended);

void BM_ManualClockFiresSleepers(benchmark::State& state) {
  TestLoop loop;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) loop.spawn(loop.clock()->sleep_for(std::chrono::milliseconds(i % 50 + 1)));
    loop.run_ready();
    loop.advance(std::chrono::milliseconds(50));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ManualClockFiresSleepers);

}  // namespace
}  // namespace zv::runtime
