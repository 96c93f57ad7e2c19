// Races on one channel and one identity from many threads: every sequence number is taken once, an
// envelope opens at most once, and of two keys racing to be pinned for one device exactly one wins.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <future>
#include <mutex>

#include "core/rpc/e2ee/cipher_channel.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::e2ee {
namespace {

constexpr int kThreads = 8;
const Uuid kA = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kB = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

template <class F>
void run_threads(F body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
}

struct Channels {
  std::shared_ptr<RpcCipherChannel> initiator;
  std::shared_ptr<RpcCipherChannel> responder;
};

Channels channels() {
  crypto::Bytes32 secret{};
  secret.fill(3);
  const KxContext kx{Uuid::new_v4(), kA, kB, "a", "b"};
  return {*RpcCipherChannel::derive(secret, kx, true), *RpcCipherChannel::derive(secret, kx, false)};
}

TEST(E2eeConcurrency, SealsTakeDistinctSequencesAndAnEnvelopeOpensOnce) {
  auto c = channels();
  constexpr int kPerThread = 200;
  std::vector<std::vector<std::uint64_t>> seqs(kThreads);
  run_threads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) seqs[t].push_back(c.initiator->seal(Direction::Request, kA, kB, "r", "{}")->seq);
  });
  std::set<std::uint64_t> all;
  for (const auto& s : seqs) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));

  for (int round = 0; round < 20; ++round) {
    auto envelope = *c.initiator->seal(Direction::Request, kA, kB, "r", "{}");
    std::atomic<int> opened{0};
    run_threads([&](int) {
      if (c.responder->open(Direction::Request, kA, kB, "r", envelope)) opened.fetch_add(1);
    });
    EXPECT_EQ(opened.load(), 1);
  }
}

TEST(E2eeConcurrency, OneOfTwoRacingKeysIsPinned) {
  std::vector<std::shared_ptr<DeviceIdentity>> signers;
  for (std::uint8_t seed : {1, 2}) {
    auto identity = *DeviceIdentity::new_random();
    ASSERT_TRUE(identity->set_seed_and_pins(base64::encode(std::vector<std::uint8_t>(32, seed)), ""));
    signers.push_back(identity);
  }
  const std::string transcript = "transcript";
  std::vector<SignedBy> signatures;
  for (const auto& s : signers) signatures.push_back(s->sign_raw_transcript(crypto::as_bytes(transcript)));
  for (int round = 0; round < 20; ++round) {
    auto verifier = *DeviceIdentity::new_random();
    std::atomic<int> pinned{0};
    run_threads([&](int t) {
      const SignedBy& s = signatures[static_cast<std::size_t>(t % 2)];
      auto result = verifier->verify_and_pin_raw_transcript(kA, crypto::as_bytes(transcript), s.signer_pubkey,
                                                            s.signature);
      if (result && *result) pinned.fetch_add(1);
    });
    EXPECT_EQ(pinned.load(), 1);
    auto key = verifier->pinned_key(kA);
    ASSERT_TRUE(key);
    EXPECT_TRUE(*key == signatures[0].signer_pubkey || *key == signatures[1].signer_pubkey);
  }
}

struct Outcomes {
  std::mutex mutex;
  std::vector<Result<Uuid>> results;
  std::promise<void> all_done;
  std::size_t expected = 0;
};

boost::asio::awaitable<void> ensure(std::shared_ptr<RpcE2eeManager> manager, SignalingSend send, Outcomes* out) {
  auto result = co_await manager->ensure_channel(kA, kB, send);
  std::lock_guard lock(out->mutex);
  out->results.push_back(std::move(result));
  if (out->results.size() == out->expected) out->all_done.set_value();
}

TEST(E2eeConcurrency, CallersOnManyWorkersJoinOneExchange) {
  constexpr int kRounds = 10;
  // Everything the tasks touch outlives the runtime's shutdown below.
  auto a = RpcE2eeManager::create(*DeviceIdentity::new_random());
  auto b = RpcE2eeManager::create(*DeviceIdentity::new_random());
  std::vector<std::unique_ptr<Outcomes>> rounds;
  std::atomic<int> exchanges{0};
  auto runtime = runtime::Runtime::create(4, "zv-core-worker");
  ASSERT_TRUE(runtime);
  // The relay answers on a worker, as the signaling socket would.
  const SignalingSend send = [&](PeerRpcCall call) {
    exchanges.fetch_add(1);
    (*runtime)->spawn([](std::shared_ptr<RpcE2eeManager> a, std::shared_ptr<RpcE2eeManager> b,
                         PeerRpcCall call) -> boost::asio::awaitable<void> {
      auto answer = b->handle_kx_init(kA, kB, call.payload_json);
      a->handle_kx_reply(kB, call.request_id, answer.has_value(), answer ? answer->resp_json : "{}");
      co_return;
    }(a, b, std::move(call)));
    return true;
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    exchanges.store(0);
    auto& outcomes = *rounds.emplace_back(std::make_unique<Outcomes>());
    outcomes.expected = 16;
    auto done = outcomes.all_done.get_future();
    for (std::size_t i = 0; i < outcomes.expected; ++i) (*runtime)->spawn(ensure(a, send, &outcomes));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(exchanges.load(), 1);
    auto channel = a->latest_channel(kB);
    ASSERT_TRUE(channel);
    std::lock_guard lock(outcomes.mutex);
    for (const auto& result : outcomes.results) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, channel->kx_id());
    }
    a->clear_peer(kB);
    b->clear_peer(kA);
  }
  EXPECT_TRUE((*runtime)->shutdown());
}

}  // namespace
}  // namespace zv::e2ee
