// Sealing and opening the envelopes of RpcE2eeManager.
#include "core/messages/json_reader.hpp"
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/runtime/trace.hpp"

namespace zv::e2ee {
namespace {

// True when `payload` is an object whose member `e2ee_rekey` is the boolean true.
bool is_rekey_request(std::string_view payload) {
  messages::json::Reader reader(payload);
  if (!reader.begin_object({"an object"})) return false;
  bool first = true;
  bool rekey = false;
  std::string_view key;
  while (reader.next_member(first, key) == 1) {
    if (key == "e2ee_rekey") {
      // A value other than a boolean is not a rekey request; it ends the look.
      if (!reader.read_bool(rekey)) return false;
    } else if (!reader.skip_value()) {
      return false;
    }
  }
  return !reader.failed() && reader.finish() && rekey;
}

}  // namespace

Result<std::string> RpcE2eeManager::open_on(const std::shared_ptr<RpcCipherChannel>& channel, Direction direction,
                                            const Uuid& sender, const Uuid& local, std::string_view request_id,
                                            const E2eeRpcEnvelope& envelope) {
  auto plain = channel->open(direction, sender, local, request_id, envelope);
  if (!plain && channel->broken()) {
    runtime::trace::warn("e2ee", "Dropped an end-to-end channel whose envelopes keep failing to open",
                         {{"peer_id", sender.to_string()}, {"kx_id", channel->kx_id().to_string()}});
    remove_channel(sender, channel->kx_id());
  }
  return plain;
}

Result<std::optional<std::string>> RpcE2eeManager::try_encrypt_request(const Uuid& local, const Uuid& peer,
                                                                       std::string_view request_id,
                                                                       std::string_view method,
                                                                       std::string_view payload, bool retried) {
  auto channel = latest_channel(peer);
  if (!channel) return std::optional<std::string>();
  prune();
  auto envelope = channel->seal(Direction::Request, local, peer, request_id,
                                write_inner_req({method, payload}));
  if (!envelope) return std::unexpected(envelope.error());
  {
    std::lock_guard lock(outbound_mutex_);
    outbound_.insert_or_assign(std::string(request_id),
                               PendingOutboundRpc{std::string(method), std::string(payload), peer, channel->kx_id(),
                                                  clock_->monotonic(), retried});
  }
  return std::optional<std::string>(write_envelope(*envelope));
}

RequestDecryptOutcome RpcE2eeManager::decrypt_request(const Uuid& sender, const Uuid& local,
                                                      std::string_view request_id, std::string_view payload) {
  auto envelope = read_envelope(payload);
  if (!envelope) return request_outcome::Failed{"端到端加密请求格式无效"};
  auto channel = channel_by_kx_id(sender, envelope->kx_id);
  if (!channel) return request_outcome::NoChannel{};
  auto plain = open_on(channel, Direction::Request, sender, local, request_id, *envelope);
  if (!plain) return request_outcome::Failed{plain.error().message};
  auto inner = read_inner_req(*plain);
  if (!inner) return request_outcome::Failed{"端到端加密请求内容损坏"};
  prune();

  const auto now = clock_->monotonic();
  // The same call again while the first is still running: its reply will go out on this newer channel.
  if (!inbound_.start(sender, request_id, channel->kx_id(), now)) return request_outcome::Repeated{};
  if (auto answered = answered_.find(sender, request_id, now)) return request_outcome::Repeated{std::move(answered)};
  return request_outcome::Decrypted{std::move(inner->m), std::move(inner->p)};
}

Result<std::optional<std::string>> RpcE2eeManager::try_encrypt_reply(const Uuid& local, const Uuid& peer,
                                                                     std::string_view request_id, bool ok,
                                                                     std::string_view payload) {
  const auto now = clock_->monotonic();
  const std::optional<Uuid> came_on = inbound_.finish(peer, request_id, now);
  std::shared_ptr<RpcCipherChannel> channel;
  if (came_on) channel = channel_by_kx_id(peer, *came_on);
  if (!channel) channel = latest_channel(peer);
  if (!channel) return std::optional<std::string>();

  const E2eeRpcInnerReply inner{ok, std::string(payload)};
  if (came_on) answered_.remember(peer, request_id, inner, now);
  auto envelope = channel->seal(Direction::Reply, local, peer, request_id, write_inner_reply(inner));
  if (!envelope) return std::unexpected(envelope.error());
  return std::optional<std::string>(write_envelope(*envelope));
}

ReplyDecryptOutcome RpcE2eeManager::decrypt_reply(const Uuid& sender, const Uuid& local, std::string_view request_id,
                                                  bool ok, std::string_view payload) {
  std::optional<PendingOutboundRpc> pending;
  {
    // Only the callee's own reply ends the call: another device cannot take it by naming its request id.
    std::lock_guard lock(outbound_mutex_);
    if (auto it = outbound_.find(std::string(request_id)); it != outbound_.end() && it->second.peer == sender) {
      pending = std::move(it->second);
      outbound_.erase(it);
    }
  }
  if (auto envelope = read_envelope(payload)) {
    auto channel = channel_by_kx_id(sender, envelope->kx_id);
    if (!channel) return reply_outcome::Failed{"端到端加密响应对应的安全通道不存在"};
    auto plain = open_on(channel, Direction::Reply, sender, local, request_id, *envelope);
    if (!plain) return reply_outcome::Failed{plain.error().message};
    auto inner = read_inner_reply(*plain);
    if (!inner) return reply_outcome::Failed{"端到端加密响应载荷解析失败"};
    return reply_outcome::Decrypted{inner->ok, std::move(inner->p)};
  }
  if (ok) return reply_outcome::Failed{"端到端安全校验失败：收到未加密的远程响应，已拦截"};
  if (is_rekey_request(payload)) {
    if (pending && !pending->retried) return reply_outcome::Rekey{std::move(*pending)};
    return reply_outcome::Failed{"端到端安全通道重新协商失败，请重试"};
  }
  return reply_outcome::Plain{std::string(payload)};
}

}  // namespace zv::e2ee
