#pragma once
// One agreed end-to-end channel between two devices: a send and a receive AES-256-GCM key derived from an
// X25519 exchange, the channel's `kx_id`, a send sequence and a replay window.
//
// Sealing builds a 12-byte nonce from the sender's role, the direction and the sequence, and authenticates
// "label|req or rep|kx_id|sender|recipient|request id|seq" beside the plaintext, so that an envelope moved to
// another call, reversed or replayed under another number fails to open.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rpc/e2ee/crypto.hpp"
#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/rpc/e2ee/replay_window.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

enum class Direction { Request, Reply };

// The values of one exchange that both transcripts and the derivation bind; keys as canonical base64.
struct KxContext {
  Uuid kx_id;
  Uuid initiator;
  Uuid responder;
  std::string initiator_x25519;
  std::string responder_x25519;
};

// The lines each side signs, and the context whose SHA-256 salts the key derivation.
std::string init_transcript(const KxContext& kx);
std::string resp_transcript(const KxContext& kx);
std::string derivation_context(const KxContext& kx);

// Nonce and associated data of one envelope.
crypto::Nonce envelope_nonce(bool sender_is_initiator, Direction direction, std::uint64_t seq);
std::string associated_data(Direction direction, const Uuid& kx_id, const Uuid& sender, const Uuid& recipient,
                            std::string_view request_id, std::uint64_t seq);

class RpcCipherChannel {
 public:
  // Envelopes in a row that did not authenticate after which the channel counts as broken: its keys are not
  // the peer's (a lost or doubled exchange), and only a fresh exchange mends that.
  static constexpr std::uint32_t kMaxFailedOpens = 3;

  // What the responder of the exchange answered, and to which initiator key.
  struct Answer {
    std::string initiator_x25519;
    std::string resp_json;
  };

  // Derives the channel from the X25519 shared secret. Errors: "HKDF key material fill failed",
  // "failed to initialize AES-256-GCM send key", "failed to initialize AES-256-GCM recv key".
  static Result<std::shared_ptr<RpcCipherChannel>> derive(const crypto::Bytes32& shared_secret,
                                                          const KxContext& kx, bool initiator);

  const Uuid& kx_id() const { return kx_id_; }
  bool initiator() const { return initiator_; }

  // Seals `plaintext` from `sender` (this device) to `recipient`. Errors: "E2EE sequence counter exhausted"
  // (the number is used up either way), "AES-256-GCM seal failed".
  Result<E2eeRpcEnvelope> seal(Direction direction, const Uuid& sender, const Uuid& recipient,
                               std::string_view request_id, std::string_view plaintext);
  // Opens an envelope that `sender` (the peer) sealed for `recipient` (this device). A failure changes
  // neither the window nor the send sequence; one to authenticate counts toward broken().
  Result<std::string> open(Direction direction, const Uuid& sender, const Uuid& recipient,
                           std::string_view request_id, const E2eeRpcEnvelope& envelope);

  // True once kMaxFailedOpens envelopes in a row failed to authenticate.
  bool broken() const { return failed_opens_.load() >= kMaxFailedOpens; }

  // True when the peer is known to hold this channel: this side agreed it as the initiator (the peer answered
  // first), or an envelope of the peer opened on it. The responder learns it only then, since the initiator
  // learns of the channel from the answer, and a call sealed at once may reach the peer before the answer does.
  bool peer_holds() const { return peer_holds_.load(); }

  // The responder's answer, kept with the channel so that a repeated request gets it again. Set once, before
  // the channel is shared.
  void keep_answer(Answer answer) { answer_ = std::move(answer); }
  const std::optional<Answer>& answer() const { return answer_; }

  // For tests and benchmarks: where the send sequence stands.
  void set_next_send_seq(std::uint64_t seq) { next_send_seq_.store(seq); }

 private:
  RpcCipherChannel(crypto::AesGcmKey send, crypto::AesGcmKey recv, const Uuid& kx_id, bool initiator)
      : send_key_(std::move(send)), recv_key_(std::move(recv)), kx_id_(kx_id), initiator_(initiator),
        peer_holds_(initiator) {}

  crypto::AesGcmKey send_key_;
  crypto::AesGcmKey recv_key_;
  Uuid kx_id_;
  bool initiator_;
  std::atomic<std::uint64_t> next_send_seq_{1};
  std::atomic<std::uint32_t> failed_opens_{0};
  std::atomic<bool> peer_holds_;
  std::optional<Answer> answer_;
  std::mutex window_mutex_;
  ReplayWindow window_;
};

}  // namespace zv::e2ee
