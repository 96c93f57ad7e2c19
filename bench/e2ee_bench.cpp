// Throughput of the end-to-end envelope layer for 1 KiB, 32 KiB and 1 MiB payloads, one seal and one open
// per iteration (bytes processed = payload size): the bare AES-256-GCM wrapper, the channel (nonce,
// associated data, replay window, base64), and the whole envelope path with its JSON records.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "core/rpc/e2ee/cipher_channel.hpp"
#include "core/rpc/e2ee/crypto.hpp"
#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/runtime/uuid.hpp"

namespace {

using namespace zv;
using namespace zv::e2ee;

// Keeps 1 MiB buffers on the heap: a fresh mapping for every buffer costs page faults that, on a virtual
// machine, dwarf the cipher itself and would measure the kernel rather than this layer.
const bool kHeapBuffers = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  return true;
}();

const Uuid kKx = Uuid::new_v4();
const Uuid kA = Uuid::new_v4();
const Uuid kB = Uuid::new_v4();

struct Channels {
  std::shared_ptr<RpcCipherChannel> initiator;
  std::shared_ptr<RpcCipherChannel> responder;
};

Channels make_channels() {
  crypto::Bytes32 secret{};
  secret.fill(0x42);
  const KxContext kx{kKx, kA, kB, "initiator-key", "responder-key"};
  return {*RpcCipherChannel::derive(secret, kx, true), *RpcCipherChannel::derive(secret, kx, false)};
}

void BM_AesGcmSealOpen(benchmark::State& state) {
  crypto::Bytes32 raw{};
  raw.fill(7);
  auto key = *crypto::AesGcmKey::create(raw);
  const std::string plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  const std::string aad = associated_data(Direction::Request, kKx, kA, kB, "00000000-0000-4000-8000-000000000000", 1);
  std::uint64_t seq = 0;
  for (auto _ : state) {
    const auto nonce = envelope_nonce(true, Direction::Request, ++seq);
    auto sealed = key.seal(nonce, crypto::as_bytes(aad), crypto::as_bytes(plaintext));
    auto opened = key.open(nonce, crypto::as_bytes(aad), *sealed);
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ChannelSealOpen(benchmark::State& state) {
  auto channels = make_channels();
  const std::string plaintext(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    auto envelope = channels.initiator->seal(Direction::Request, kA, kB, "req", plaintext);
    auto opened = channels.responder->open(Direction::Request, kA, kB, "req", *envelope);
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_EnvelopeSealOpen(benchmark::State& state) {
  auto channels = make_channels();
  const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    auto envelope = channels.initiator->seal(Direction::Request, kA, kB, "req", write_inner_req({"fs.upload_chunk", payload}));
    const std::string text = write_envelope(*envelope);
    auto read = read_envelope(text);
    auto opened = channels.responder->open(Direction::Request, kA, kB, "req", *read);
    auto inner = read_inner_req(*opened);
    benchmark::DoNotOptimize(inner);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_AesGcmSealOpen)->Arg(1024)->Arg(32 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_ChannelSealOpen)->Arg(1024)->Arg(32 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_EnvelopeSealOpen)->Arg(1024)->Arg(32 * 1024)->Arg(1024 * 1024);
