// Throughput of the end-to-end envelope layer for 1 KiB, 32 KiB and 1 MiB payloads, one seal and one open
// per iteration (bytes processed = payload size): the bare AES-256-GCM wrapper, the channel (nonce,
// associated data, replay window), and the whole envelope path with its JSON records (the ciphertext's base64
// among them, written into and read from the envelope's text). The reference
// runs interleaved with them, size by size, in the same run: OpenSSL's AES-256-GCM called directly on one
// reused context per direction, sealing and opening the same payload with the same associated data.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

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
    auto opened = key.open(nonce, crypto::as_bytes(aad), crypto::as_bytes(*sealed));
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpensslAeadSealOpen(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  unsigned char key[32];
  std::fill(std::begin(key), std::end(key), 7);
  const std::string plaintext(size, 'p');
  const std::string aad = associated_data(Direction::Request, kKx, kA, kB, "00000000-0000-4000-8000-000000000000", 1);
  std::vector<unsigned char> sealed(size), opened(size);
  unsigned char tag[16];
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, key, nullptr);
  EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, key, nullptr);
  std::uint64_t seq = 0;
  bool ok = true;
  for (auto _ : state) {
    const auto nonce = envelope_nonce(true, Direction::Request, ++seq);
    int len = 0;
    ok &= EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
          EVP_EncryptUpdate(enc, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) &&
          EVP_EncryptUpdate(enc, sealed.data(), &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                            int(size)) &&
          EVP_EncryptFinal_ex(enc, sealed.data() + len, &len) &&
          EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag) &&
          EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, nonce.data()) &&
          EVP_DecryptUpdate(dec, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) &&
          EVP_DecryptUpdate(dec, opened.data(), &len, sealed.data(), int(size)) &&
          EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag) && EVP_DecryptFinal_ex(dec, opened.data() + len, &len);
    benchmark::DoNotOptimize(opened.data());
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  if (!ok) state.SkipWithError("OpenSSL refused a step");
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

// Size by size, the reference first, so that each figure of ours sits beside the one it is compared with.
const bool kRegistered = [] {
  for (std::int64_t size : {1024, 32 * 1024, 1024 * 1024}) {
    benchmark::RegisterBenchmark("openssl_aes256gcm", BM_OpensslAeadSealOpen)->Arg(size);
    benchmark::RegisterBenchmark("ours_aes256gcm", BM_AesGcmSealOpen)->Arg(size);
    benchmark::RegisterBenchmark("ours_channel", BM_ChannelSealOpen)->Arg(size);
    benchmark::RegisterBenchmark("ours_envelope", BM_EnvelopeSealOpen)->Arg(size);
  }
  return true;
}();
