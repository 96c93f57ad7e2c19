// The client input pump against a slow link: relative moves queued at 1 kHz for a session whose "zv-fast"
// send takes 10 ms and whose channel is full. Prints how many queued moves went out per packet (merge ratio) and
// how long a move waited from its queuing until the packet that carried it was handed to the channel (added
// latency).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/node/client_input_pump.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::node {
namespace {

using Fast = messages::FastInputPacket;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kInputGap = std::chrono::microseconds(1000);
constexpr auto kSendTime = std::chrono::milliseconds(10);

class SlowSession final : public ClientPeerSession {
 public:
  Uuid session_id() const override { return {}; }
  Uuid peer_device_id() const override { return {}; }
  boost::asio::awaitable<void> close() override { co_return; }
  bool is_live_and_active(std::int64_t) const override { return true; }
  bool relayed() const override { return false; }
  std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const override { return nullptr; }
  boost::asio::awaitable<Status> add_remote_candidate(IceCandidateRecord) override { co_return Status{}; }
  boost::asio::awaitable<Status> apply_remote_offer(std::string) override { co_return Status{}; }
  boost::asio::awaitable<void> sign_local_answer() override { co_return; }
  boost::asio::awaitable<void> send_fast(Fast packet) override {
    {
      std::lock_guard lock(mutex_);
      handed_.push_back({std::get<Fast::MouseRel>(packet.value).seq, SteadyClock::now()});
    }
    co_await runtime::system_clock()->sleep_for(kSendTime);
  }
  boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket) override { co_return; }
  // A slow link's channel is full.
  std::uint64_t fast_buffered_amount() const override { return kFastChannelFullBytes; }

  struct Handed {
    std::uint32_t last_seq;
    SteadyClock::time_point at;
  };
  std::vector<Handed> handed() {
    std::lock_guard lock(mutex_);
    return handed_;
  }

 private:
  std::mutex mutex_;
  std::vector<Handed> handed_;
};

void BM_InputPumpSlowLink(benchmark::State& state) {
  const auto moves = static_cast<std::uint32_t>(state.range(0));
  double merge_ratio = 0;
  double mean_ms = 0;
  double max_ms = 0;
  for (auto _ : state) {
    auto runtime = std::move(runtime::Runtime::create(1, "zv-bench").value());
    auto session = std::make_shared<SlowSession>();
    auto [tx, rx] = runtime::unbounded_channel<ClientInputCmd>();
    std::promise<void> ended;
    runtime->spawn(
        [](runtime::Receiver<ClientInputCmd> rx, std::promise<void>& ended) -> boost::asio::awaitable<void> {
          co_await run_client_input_pump(std::move(rx));
          ended.set_value();
        }(std::move(rx), ended));

    std::vector<SteadyClock::time_point> queued(moves + 1);
    auto next = SteadyClock::now();
    for (std::uint32_t seq = 1; seq <= moves; ++seq) {
      std::this_thread::sleep_until(next);
      queued[seq] = SteadyClock::now();
      tx.send({Fast{Fast::MouseRel{seq, 1, 1}}, session});
      next += kInputGap;
    }
    { auto last = std::move(tx); }
    ended.get_future().get();

    const auto handed = session->handed();
    double total_ms = 0;
    max_ms = 0;
    std::uint32_t first = 1;
    for (const auto& packet : handed) {
      for (std::uint32_t seq = first; seq <= packet.last_seq; ++seq) {
        const double waited = std::chrono::duration<double, std::milli>(packet.at - queued[seq]).count();
        total_ms += waited;
        max_ms = std::max(max_ms, waited);
      }
      first = packet.last_seq + 1;
    }
    merge_ratio = static_cast<double>(moves) / static_cast<double>(std::max<std::size_t>(handed.size(), 1));
    mean_ms = total_ms / moves;
  }
  state.counters["merge_ratio"] = merge_ratio;
  state.counters["added_latency_mean_ms"] = mean_ms;
  state.counters["added_latency_max_ms"] = max_ms;
}
BENCHMARK(BM_InputPumpSlowLink)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zv::node
