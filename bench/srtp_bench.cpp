// SRTP and its reference: our sessions protecting and unprotecting RTP packets of 1,162 payload bytes (a video
// chunk of the media session) with both DTLS-SRTP profiles, beside libsrtp2 called directly on the same packets
// in the same run.
#include <benchmark/benchmark.h>

#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "core/rtc/rtp.hpp"
#include "core/rtc/srtp_session.hpp"

namespace {

using namespace zv::rtc;

constexpr std::size_t kPayload = 1162;
constexpr std::size_t kBatch = 4096;  // packets per iteration of the unprotect benchmarks

std::vector<std::uint8_t> key_for(SrtpProfile profile) {
  std::vector<std::uint8_t> key(srtp_key_length(profile) + srtp_salt_length(profile));
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(i * 7 + 1);
  return key;
}

// A plain packet with room for the trailer behind it.
std::vector<std::uint8_t> plain_packet(std::uint16_t seq) {
  rtp::Packet p;
  p.header.payload_type = 126;
  p.header.sequence_number = seq;
  p.header.timestamp = 90000;
  p.header.ssrc = 0x11223344;
  p.payload.assign(kPayload, 0xab);
  auto bytes = rtp::serialize(p);
  bytes.resize(bytes.size() + kSrtpMaxTrailer);
  return bytes;
}
constexpr std::size_t kPlainSize = rtp::kFixedHeaderSize + kPayload;

void set_sequence(std::vector<std::uint8_t>& packet, std::uint16_t seq) {
  packet[2] = std::uint8_t(seq >> 8);
  packet[3] = std::uint8_t(seq);
}

// libsrtp2 alone, with the policy our sessions use.
struct Reference {
  srtp_t session = nullptr;
  Reference(SrtpProfile profile, bool outbound) {
    srtp_init();
    auto key = key_for(profile);
    srtp_policy_t policy{};
    if (profile == SrtpProfile::AeadAes128Gcm) {
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
      srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key.data();
    policy.window_size = 4096;
    srtp_create(&session, &policy);
  }
  ~Reference() { srtp_dealloc(session); }
};

// kBatch packets as an outbound session protected them.
std::vector<std::vector<std::uint8_t>> protected_batch(SrtpProfile profile) {
  auto out = *SrtpSession::create(profile, key_for(profile), SrtpSession::Direction::Outbound);
  std::vector<std::vector<std::uint8_t>> batch;
  for (std::size_t i = 0; i < kBatch; ++i) {
    auto p = plain_packet(std::uint16_t(i));
    p.resize(*out->protect_rtp(p, kPlainSize));
    batch.push_back(std::move(p));
  }
  return batch;
}

void count(benchmark::State& state, std::size_t packets_per_iteration) {
  state.counters["packets/s"] =
      benchmark::Counter(double(state.iterations() * packets_per_iteration), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations() * packets_per_iteration * kPayload));
}

void BM_OursProtect(benchmark::State& state) {
  auto profile = SrtpProfile(state.range(0));
  auto session = *SrtpSession::create(profile, key_for(profile), SrtpSession::Direction::Outbound);
  auto packet = plain_packet(0);
  const auto pristine = packet;
  std::uint16_t seq = 0;
  for (auto _ : state) {
    std::memcpy(packet.data(), pristine.data(), kPlainSize);
    set_sequence(packet, seq++);
    benchmark::DoNotOptimize(session->protect_rtp(packet, kPlainSize));
  }
  count(state, 1);
}

void BM_LibsrtpProtect(benchmark::State& state) {
  auto profile = SrtpProfile(state.range(0));
  Reference ref(profile, true);
  auto packet = plain_packet(0);
  const auto pristine = packet;
  std::uint16_t seq = 0;
  for (auto _ : state) {
    std::memcpy(packet.data(), pristine.data(), kPlainSize);
    set_sequence(packet, seq++);
    int n = int(kPlainSize);
    benchmark::DoNotOptimize(srtp_protect(ref.session, packet.data(), &n));
  }
  count(state, 1);
}

void BM_OursUnprotect(benchmark::State& state) {
  auto profile = SrtpProfile(state.range(0));
  const auto batch = protected_batch(profile);
  auto work = batch;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = *SrtpSession::create(profile, key_for(profile), SrtpSession::Direction::Inbound, 4096);
    for (std::size_t i = 0; i < kBatch; ++i) std::memcpy(work[i].data(), batch[i].data(), batch[i].size());
    state.ResumeTiming();
    for (auto& p : work) benchmark::DoNotOptimize(session->unprotect_rtp(p));
  }
  count(state, kBatch);
}

void BM_LibsrtpUnprotect(benchmark::State& state) {
  auto profile = SrtpProfile(state.range(0));
  const auto batch = protected_batch(profile);
  auto work = batch;
  for (auto _ : state) {
    state.PauseTiming();
    auto ref = std::make_unique<Reference>(profile, false);
    for (std::size_t i = 0; i < kBatch; ++i) std::memcpy(work[i].data(), batch[i].data(), batch[i].size());
    state.ResumeTiming();
    for (auto& p : work) {
      int n = int(p.size());
      benchmark::DoNotOptimize(srtp_unprotect(ref->session, p.data(), &n));
    }
    state.PauseTiming();
    ref.reset();
    state.ResumeTiming();
  }
  count(state, kBatch);
}

// 0: AEAD_AES_128_GCM, 1: AES128_CM_HMAC_SHA1_80
void profiles(benchmark::internal::Benchmark* b) {
  b->ArgName("profile")->Arg(int(SrtpProfile::AeadAes128Gcm))->Arg(int(SrtpProfile::Aes128CmHmacSha1_80));
}
BENCHMARK(BM_OursProtect)->Apply(profiles);
BENCHMARK(BM_LibsrtpProtect)->Apply(profiles);
BENCHMARK(BM_OursUnprotect)->Apply(profiles);
BENCHMARK(BM_LibsrtpUnprotect)->Apply(profiles);

}  // namespace
