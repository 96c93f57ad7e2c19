// Cost of the runtime's channels, mutex and manual clock: values per second through a channel on one thread and
// across threads, an uncontended async lock, and firing sleepers on the manual clock. Also the text helpers on
// the hot paths of sealed payloads and records: base64 both ways, UUID text both ways, trimming.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/uuid.hpp"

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

void BM_Base64Encode(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA7);
  for (auto _ : state) benchmark::DoNotOptimize(base64::encode(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(32)->Arg(1024)->Arg(32 * 1024);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64::encode(std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 0xA7));
  for (auto _ : state) benchmark::DoNotOptimize(base64::decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(32)->Arg(1024)->Arg(32 * 1024);

void BM_UuidParse(benchmark::State& state) {
  const std::string text = "6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f";
  for (auto _ : state) benchmark::DoNotOptimize(Uuid::parse(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UuidParse);

void BM_UuidToString(benchmark::State& state) {
  const Uuid id = Uuid::new_v4();
  for (auto _ : state) benchmark::DoNotOptimize(id.to_string());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UuidToString);

void BM_TrimBase64Text(benchmark::State& state) {
  const std::string text = base64::encode(std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 0xA7));
  for (auto _ : state) benchmark::DoNotOptimize(text::trim(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrimBase64Text)->Arg(1024)->Arg(32 * 1024);

}  // namespace
}  // namespace zv::runtime
