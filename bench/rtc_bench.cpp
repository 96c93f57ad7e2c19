// Bulk transfer over an ordered, reliable data channel between two peer connections joined by an
// in-memory datagram pair: DTLS, SCTP and the channel machinery, without a network.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "core/rtc/peer_connection.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using namespace zv::rtc;

constexpr std::size_t kBatch = 32 * 1024 * 1024;  // bytes per iteration
constexpr std::uint64_t kHighWater = 1024 * 1024;

struct Pair {
  std::unique_ptr<zv::runtime::Runtime> runtime = std::move(*zv::runtime::Runtime::create(2, "zv-rtc-bench"));
  std::shared_ptr<PeerConnection> sender, receiver;
  std::shared_ptr<DataChannel> channel;

  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::uint64_t received = 0;

  Pair() {
    Api api(zv::rtc::testing::external_transport_settings(), runtime->executor());
    sender = *api.create_peer_connection({});
    receiver = *api.create_peer_connection({});
    receiver->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      ch->on_message([this](DataChannelMessage msg) {
        std::lock_guard lock(m);
        received += msg.data.size();
        cv.notify_all();
      });
    });
    channel = *sender->create_data_channel("bulk");
    channel->set_buffered_amount_low_threshold(kHighWater / 2);
    channel->on_open([this] {
      std::lock_guard lock(m);
      open = true;
      cv.notify_all();
    });
    channel->on_buffered_amount_low([this] { cv.notify_all(); });
    (void)zv::rtc::testing::negotiate(*sender, *receiver);
    auto [a, b] = make_memory_datagram_pair();
    sender->set_transport(a);
    receiver->set_transport(b);
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return open; });
  }

  ~Pair() {
    sender->close();
    receiver->close();
    sender.reset();
    receiver.reset();
    channel.reset();
    runtime.reset();
  }

  void transfer(std::size_t bytes, std::size_t message_size) {
    std::vector<std::uint8_t> message(message_size, 0x5a);
    std::uint64_t target;
    {
      std::lock_guard lock(m);
      target = received + bytes;
    }
    for (std::size_t sent = 0; sent < bytes; sent += message_size) {
      if (channel->buffered_amount() > kHighWater) {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return channel->buffered_amount() <= kHighWater / 2; });
      }
      (void)channel->send(message);
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return received >= target; });
  }
};

// Messages of state.range(0) bytes: 32 KiB for bulk, 256 bytes for what the per-message costs come to.
void BM_OrderedChannelBulk(benchmark::State& state) {
  Pair pair;
  const auto message_size = std::size_t(state.range(0));
  for (auto _ : state) pair.transfer(kBatch, message_size);
  state.SetBytesProcessed(std::int64_t(state.iterations() * kBatch));
  state.counters["Mbit/s"] =
      benchmark::Counter(double(state.iterations() * kBatch) * 8 / 1e6, benchmark::Counter::kIsRate);
  state.counters["messages/s"] =
      benchmark::Counter(double(state.iterations() * (kBatch / message_size)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrderedChannelBulk)->ArgName("message")->Arg(32 * 1024)->Arg(256)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(2.0);

}  // namespace
