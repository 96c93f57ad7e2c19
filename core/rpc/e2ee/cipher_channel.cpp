#include "core/rpc/e2ee/cipher_channel.hpp"

#include <openssl/crypto.h>

#include <limits>

#include "core/rpc/e2ee/labels.hpp"

namespace zv::e2ee {
namespace {

std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

std::string init_transcript(const KxContext& kx) {
  return join_lines({labels::kKxTranscript, "init", kx.kx_id.to_string(), kx.initiator.to_string(),
                     kx.responder.to_string(), kx.initiator_x25519});
}

std::string resp_transcript(const KxContext& kx) {
  return join_lines({labels::kKxTranscript, "resp", kx.kx_id.to_string(), kx.responder.to_string(),
                     kx.initiator.to_string(), kx.initiator_x25519, kx.responder_x25519});
}

std::string derivation_context(const KxContext& kx) {
  return join_lines({labels::kHkdfSalt, kx.kx_id.to_string(), kx.initiator.to_string(), kx.responder.to_string(),
                     kx.initiator_x25519, kx.responder_x25519});
}

crypto::Nonce envelope_nonce(bool sender_is_initiator, Direction direction, std::uint64_t seq) {
  crypto::Nonce nonce{};
  nonce[0] = sender_is_initiator ? 1 : 2;
  nonce[1] = direction == Direction::Request ? 0x51 : 0x52;
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(seq >> (8 * (7 - i)));
  return nonce;
}

std::string associated_data(Direction direction, const Uuid& kx_id, const Uuid& sender, const Uuid& recipient,
                            std::string_view request_id, std::uint64_t seq) {
  const std::string kx = kx_id.to_string();
  const std::string from = sender.to_string();
  const std::string to = recipient.to_string();
  std::string aad(labels::kEnvelope);
  for (std::string_view field : {std::string_view(direction == Direction::Request ? "req" : "rep"),
                                 std::string_view(kx), std::string_view(from), std::string_view(to), request_id}) {
    aad += '|';
    aad += field;
  }
  aad += '|';
  aad += std::to_string(seq);
  return aad;
}

Result<std::shared_ptr<RpcCipherChannel>> RpcCipherChannel::derive(const crypto::Bytes32& shared_secret,
                                                                   const KxContext& kx, bool initiator) {
  const crypto::Bytes32 salt = crypto::sha256(crypto::as_bytes(derivation_context(kx)));
  auto okm = crypto::hkdf_sha256(salt, shared_secret, crypto::as_bytes(labels::kKeyExpansion), 64);
  if (!okm) return fail("HKDF key material fill failed");
  std::span<const std::uint8_t, 32> to_responder(okm->data(), 32);
  std::span<const std::uint8_t, 32> to_initiator(okm->data() + 32, 32);
  auto send = crypto::AesGcmKey::create(initiator ? to_responder : to_initiator);
  auto recv = crypto::AesGcmKey::create(initiator ? to_initiator : to_responder);
  OPENSSL_cleanse(okm->data(), okm->size());
  if (!send) return fail("failed to initialize AES-256-GCM send key");
  if (!recv) return fail("failed to initialize AES-256-GCM recv key");
  return std::shared_ptr<RpcCipherChannel>(
      new RpcCipherChannel(std::move(*send), std::move(*recv), kx.kx_id, initiator));
}

Result<E2eeRpcEnvelope> RpcCipherChannel::seal(Direction direction, const Uuid& sender, const Uuid& recipient,
                                               std::string_view request_id, std::string_view plaintext) {
  const std::uint64_t seq = next_send_seq_.fetch_add(1);
  if (seq == 0 || seq == std::numeric_limits<std::uint64_t>::max()) {
    return fail("E2EE sequence counter exhausted");
  }
  const std::string aad = associated_data(direction, kx_id_, sender, recipient, request_id, seq);
  auto sealed = send_key_.seal(envelope_nonce(initiator_, direction, seq), crypto::as_bytes(aad),
                               crypto::as_bytes(plaintext));
  if (!sealed) return fail("AES-256-GCM seal failed");
  return E2eeRpcEnvelope{1, kx_id_, seq, {std::move(*sealed)}};
}

Result<std::string> RpcCipherChannel::open(Direction direction, const Uuid& sender, const Uuid& recipient,
                                           std::string_view request_id, const E2eeRpcEnvelope& envelope) {
  if (envelope.v != 1 || envelope.kx_id != kx_id_) return fail("E2EE envelope version or channel mismatch");
  const std::uint64_t seq = envelope.seq;
  {
    std::lock_guard lock(window_mutex_);
    if (!window_.may_accept(seq)) return fail("检测到重放或过期的端到端加密消息，已拒绝");
  }
  if (!envelope.ct.decodes) return fail("端到端加密载荷编码无效");
  const std::string aad = associated_data(direction, kx_id_, sender, recipient, request_id, seq);
  auto plain = recv_key_.open(envelope_nonce(!initiator_, direction, seq), crypto::as_bytes(aad),
                              crypto::as_bytes(envelope.ct.bytes));
  if (!plain) {
    failed_opens_.fetch_add(1);
    return fail("端到端加密校验失败：数据完整性或来源验证未通过");
  }
  failed_opens_.store(0);
  peer_holds_.store(true);
  {
    std::lock_guard lock(window_mutex_);
    if (!window_.record(seq)) return fail("检测到并发重放的端到端加密消息，已拒绝");
  }
  return std::move(*plain);
}

}  // namespace zv::e2ee
