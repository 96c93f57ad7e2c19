#pragma once
// The end-to-end manager of the node: agrees channels with peers through a signed X25519 exchange that the
// signaling server only relays ("__zv.e2ee.kx"), keeps up to four channels per peer, and seals and opens the
// envelopes of calls that travel over the signaling socket ("__zv.e2ee.rpc").
//
// Every operation may be called from any worker thread. Each table has its own short lock; no two are held
// together, except a waiter's own lock under the waiters lock when a waiter is completed as it is removed.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/rpc/e2ee/answered_requests.hpp"
#include "core/rpc/e2ee/cipher_channel.hpp"
#include "core/rpc/e2ee/crypto.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/e2ee/kx_waiter.hpp"
#include "core/rpc/e2ee/running_requests.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

inline constexpr std::string_view kKxMethod = "__zv.e2ee.kx";
inline constexpr std::string_view kRpcMethod = "__zv.e2ee.rpc";
inline constexpr std::string_view kKxRequestPrefix = "e2eekx-";
// The unencrypted reply payload with which a peer without the channel asks the caller to agree new keys.
inline constexpr std::string_view kRekeyPayload = R"({"e2ee_rekey":true})";

// A peer RPC call for the signaling socket (the "peer_rpc" message of the node's outgoing queue).
struct PeerRpcCall {
  Uuid target;
  std::string request_id;
  std::string method;
  std::string payload_json;
};
// Puts a call on the node's outgoing signaling queue; false when the queue is closed. Never blocks.
using SignalingSend = std::function<bool(PeerRpcCall)>;

// The responder's answer to a key-exchange request.
struct KxAnswer {
  std::string resp_json;
  std::optional<std::string> newly_pinned;
};

namespace kx_outcome {
struct Completed {
  Uuid peer;
  std::optional<std::string> newly_pinned;
};
struct Failed {
  Uuid peer;
  std::string error;
};
struct NotPending {};
}  // namespace kx_outcome
using KxReplyOutcome = std::variant<kx_outcome::Completed, kx_outcome::Failed, kx_outcome::NotPending>;

// One sealed request awaiting its reply.
struct PendingOutboundRpc {
  std::string method;
  std::string payload;
  Uuid peer;
  Uuid kx_id;
  runtime::Clock::TimePoint sealed_at;
  bool retried = false;
};

namespace request_outcome {
struct Decrypted {
  std::string method;
  std::string payload;
};
struct NoChannel {};
struct Failed {
  std::string error;
};
// The peer sent a request id again that it sent before. With a reply, answer with it (try_encrypt_reply
// seals it on the channel of the repeat); without one the first is still running and its reply will go
// out on the repeat's channel: send nothing now. Either way the call does not run twice.
struct Repeated {
  std::optional<E2eeRpcInnerReply> reply;
};
}  // namespace request_outcome
using RequestDecryptOutcome = std::variant<request_outcome::Decrypted, request_outcome::NoChannel,
                                           request_outcome::Failed, request_outcome::Repeated>;

namespace reply_outcome {
struct Decrypted {
  bool ok;
  std::string payload;
};
struct Plain {
  std::string payload;
};
struct Rekey {
  PendingOutboundRpc call;
};
struct Failed {
  std::string error;
};
}  // namespace reply_outcome
using ReplyDecryptOutcome =
    std::variant<reply_outcome::Decrypted, reply_outcome::Plain, reply_outcome::Rekey, reply_outcome::Failed>;

class RpcE2eeManager {
 public:
  static constexpr std::size_t kMaxChannelsPerPeer = 4;
  static constexpr std::size_t kPrunePendingOutboundAbove = 256;
  static constexpr std::size_t kPrunePendingKxAbove = 64;
  static constexpr std::chrono::seconds kPruneAge{60};
  static constexpr std::chrono::seconds kKxTimeout{6};

  static std::shared_ptr<RpcE2eeManager> create(std::shared_ptr<DeviceIdentity> identity,
                                                std::shared_ptr<runtime::Clock> clock = runtime::system_clock());

  // ---- Key exchange.
  // The `kx_id` of a usable channel with `peer`: the newest one, or the one a new exchange agrees (joining
  // an exchange already under way). `fresh` passes over the channels there are: the peer asked for new keys, and
  // any channel agreed before may be one its earlier run held. Errors: "信令尚未连接",
  // "端到端加密通道握手超时，请检查目标设备是否在线", "对端密钥已重置" and the exchange's own texts.
  boost::asio::awaitable<Result<Uuid>> ensure_channel(const Uuid& local, const Uuid& peer, const SignalingSend& send,
                                                      bool fresh = false);
  // Builds a signed `E2eeKxInit` and files the pending exchange: (request id, init text).
  Result<std::pair<std::string, std::string>> start_kx_init(const Uuid& local, const Uuid& peer,
                                                            std::shared_ptr<KxWaiter> waiter);
  // Answers a peer's `E2eeKxInit`; the channel is stored before the answer is returned. The same request
  // again (the server delivered it twice) gets the same answer and leaves the first channel in place; another
  // request under a `kx_id` the peer already has a channel for is refused with "端到端安全握手会话 ID 不匹配".
  Result<KxAnswer> handle_kx_init(const Uuid& peer, const Uuid& local, std::string_view init_json);
  KxReplyOutcome handle_kx_reply(const Uuid& sender, std::string_view request_id, bool ok,
                                 std::string_view payload);

  // ---- Channels of a peer, oldest first.
  // Appends `channel` unless the peer has one with its `kx_id` already, which is kept; returns the one kept.
  std::shared_ptr<RpcCipherChannel> insert_channel(const Uuid& peer, std::shared_ptr<RpcCipherChannel> channel);
  // The newest channel that the peer is known to hold (RpcCipherChannel::peer_holds): the one calls are sealed on.
  // A channel this side only answered so far is passed over, so that a call made right after the answer is not
  // sealed on keys the peer may not have yet; it opens the peer's envelopes all the same.
  std::shared_ptr<RpcCipherChannel> latest_channel(const Uuid& peer) const;
  std::shared_ptr<RpcCipherChannel> channel_by_kx_id(const Uuid& peer, const Uuid& kx_id) const;
  void remove_channel(const Uuid& peer, const Uuid& kx_id);
  // Forgets the peer's channels and fails a waiting exchange with "对端密钥已重置".
  void clear_peer(const Uuid& peer);

  // ---- Envelopes. A missing channel is the empty optional. A channel that fails to open
  // RpcCipherChannel::kMaxFailedOpens envelopes in a row (its keys do not match the peer's) is dropped, so that
  // the next call agrees a fresh one.
  Result<std::optional<std::string>> try_encrypt_request(const Uuid& local, const Uuid& peer,
                                                         std::string_view request_id, std::string_view method,
                                                         std::string_view payload, bool retried);
  RequestDecryptOutcome decrypt_request(const Uuid& sender, const Uuid& local, std::string_view request_id,
                                        std::string_view payload);
  Result<std::optional<std::string>> try_encrypt_reply(const Uuid& local, const Uuid& peer,
                                                       std::string_view request_id, bool ok,
                                                       std::string_view payload);
  ReplyDecryptOutcome decrypt_reply(const Uuid& sender, const Uuid& local, std::string_view request_id, bool ok,
                                    std::string_view payload);

 private:
  struct PendingKx {
    crypto::X25519Key ephemeral;
    std::string own_x25519;
    Uuid kx_id;
    Uuid local;
    Uuid peer;
    runtime::Clock::TimePoint created;
    std::shared_ptr<KxWaiter> waiter;
  };

  RpcE2eeManager(std::shared_ptr<DeviceIdentity> identity, std::shared_ptr<runtime::Clock> clock)
      : identity_(std::move(identity)), clock_(std::move(clock)) {}

  void prune();
  // Removes the peer's waiter if it is `waiter`, completing it with `result`.
  void finish_waiter(const Uuid& peer, const std::shared_ptr<KxWaiter>& waiter, KxResult result);
  KxReplyOutcome fail_exchange(const PendingKx& entry, std::string error);
  // The answer a responder's channel gave, when `initiator_x25519` is the key it answered; else the refusal.
  static Result<std::string> repeat_answer(const RpcCipherChannel& channel, std::string_view initiator_x25519);
  // Opens an envelope of `sender` on `channel`, dropping the channel when it keeps failing.
  Result<std::string> open_on(const std::shared_ptr<RpcCipherChannel>& channel, Direction direction,
                              const Uuid& sender, const Uuid& local, std::string_view request_id,
                              const E2eeRpcEnvelope& envelope);

  std::shared_ptr<DeviceIdentity> identity_;
  std::shared_ptr<runtime::Clock> clock_;

  mutable std::mutex channels_mutex_;
  std::map<Uuid, std::vector<std::shared_ptr<RpcCipherChannel>>> channels_;
  std::mutex pending_kx_mutex_;
  std::unordered_map<std::string, PendingKx> pending_kx_;
  std::mutex waiters_mutex_;
  std::map<Uuid, std::shared_ptr<KxWaiter>> waiters_;
  // Opened requests awaiting the local reply, each with the channel it came on.
  RunningRequests inbound_;
  std::mutex outbound_mutex_;
  std::unordered_map<std::string, PendingOutboundRpc> outbound_;
  AnsweredRequests answered_;
};

}  // namespace zv::e2ee
