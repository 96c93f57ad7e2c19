// Races on one channel and one identity from many threads: every sequence number is taken once, an
// envelope opens at most once, and of two keys racing to be pinned for one device exactly one wins.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/rpc/e2ee/cipher_channel.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/runtime/base64.hpp"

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

}  // namespace
}  // namespace zv::e2ee
