// The key exchange and the channel lists of RpcE2eeManager.
#include <algorithm>

#include "core/messages/json_reader.hpp"
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/text.hpp"

namespace zv::e2ee {
namespace {

constexpr std::string_view kNoSignaling = "信令尚未连接";
constexpr std::string_view kKxTimeoutText = "端到端加密通道握手超时，请检查目标设备是否在线";
constexpr std::string_view kPeerReset = "对端密钥已重置";

std::string new_kx_request_id() {
  std::string id = Uuid::new_v4().to_string();
  std::erase(id, '-');
  return std::string(kKxRequestPrefix) + id;
}

// The canonical text of a 32-byte X25519 key text, with its bytes.
std::optional<std::pair<std::string, crypto::Bytes32>> x25519_key(std::string_view text) {
  auto bytes = base64::decode(text::trim(text));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  crypto::Bytes32 key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return std::pair{base64::encode(key), key};
}

// The `error` text of an error reply, if the payload is an object that has one.
std::optional<std::string> error_member(std::string_view payload) {
  messages::json::Reader reader(payload);
  if (!reader.begin_object({"an object"})) return std::nullopt;
  bool first = true;
  std::string_view key;
  std::optional<std::string> error;
  while (reader.next_member(first, key) == 1) {
    if (key == "error" && !error) {
      std::string text;
      if (reader.read_string(text)) error = std::move(text);
      else return std::nullopt;
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  if (reader.failed() || !reader.finish()) return std::nullopt;
  return error;
}

}  // namespace

std::shared_ptr<RpcE2eeManager> RpcE2eeManager::create(std::shared_ptr<DeviceIdentity> identity,
                                                       std::shared_ptr<runtime::Clock> clock) {
  return std::shared_ptr<RpcE2eeManager>(new RpcE2eeManager(std::move(identity), std::move(clock)));
}

void RpcE2eeManager::prune() {
  const auto now = clock_->monotonic();
  auto old = [&](runtime::Clock::TimePoint at) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - at) >= kPruneAge;
  };
  {
    std::lock_guard lock(outbound_mutex_);
    if (outbound_.size() > kPrunePendingOutboundAbove) {
      std::erase_if(outbound_, [&](const auto& e) { return old(e.second.sealed_at); });
    }
  }
  std::lock_guard lock(pending_kx_mutex_);
  if (pending_kx_.size() > kPrunePendingKxAbove) {
    std::erase_if(pending_kx_, [&](const auto& e) { return old(e.second.created); });
  }
}

void RpcE2eeManager::finish_waiter(const Uuid& peer, const std::shared_ptr<KxWaiter>& waiter, KxResult result) {
  {
    std::lock_guard lock(waiters_mutex_);
    if (auto it = waiters_.find(peer); it != waiters_.end() && it->second == waiter) waiters_.erase(it);
  }
  waiter->finish(std::move(result));
}

boost::asio::awaitable<Result<Uuid>> RpcE2eeManager::ensure_channel(const Uuid& local, const Uuid& peer,
                                                                    const SignalingSend& send, bool fresh) {
  std::shared_ptr<KxWaiter> waiter;
  bool started = false;
  {
    std::lock_guard lock(waiters_mutex_);
    // A finished exchange installs its channel before it drops its waiter, so looking under this lock keeps a
    // caller that lost the race from starting a second exchange.
    if (auto channel = fresh ? nullptr : latest_channel(peer)) co_return channel->kx_id();
    auto& slot = waiters_[peer];
    if (!slot) {
      slot = KxWaiter::create();
      started = true;
    }
    waiter = slot;
  }

  std::string request_id;
  if (started) {
    auto init = start_kx_init(local, peer, waiter);
    if (!init) co_return std::unexpected(init.error());
    request_id = init->first;
    if (!send(PeerRpcCall{peer, request_id, std::string(kKxMethod), std::move(init->second)})) {
      {
        std::lock_guard lock(pending_kx_mutex_);
        pending_kx_.erase(request_id);
      }
      finish_waiter(peer, waiter, fail(std::string(kNoSignaling)));
      co_return fail(std::string(kNoSignaling));
    }
  }

  auto result = co_await waiter->wait_until(*clock_, clock_->monotonic() + kKxTimeout);
  if (result) co_return *result;
  if (started) {
    std::lock_guard lock(pending_kx_mutex_);
    pending_kx_.erase(request_id);
  }
  finish_waiter(peer, waiter, fail(std::string(kKxTimeoutText)));
  co_return fail(std::string(kKxTimeoutText));
}

Result<std::pair<std::string, std::string>> RpcE2eeManager::start_kx_init(const Uuid& local, const Uuid& peer,
                                                                          std::shared_ptr<KxWaiter> waiter) {
  prune();
  auto ephemeral = crypto::X25519Key::generate();
  if (!ephemeral) {
    std::string error = ephemeral.error() == crypto::X25519Key::Failure::Key ? "failed to generate X25519 ephemeral key"
                                                                             : "failed to compute X25519 public key";
    finish_waiter(peer, waiter, fail(error));
    return fail(std::move(error));
  }
  const std::string own_key = base64::encode(ephemeral->public_key());
  const Uuid kx_id = Uuid::new_v4();
  const std::string transcript = init_transcript({kx_id, local, peer, own_key, {}});
  const SignedBy signed_by = identity_->sign_raw_transcript(crypto::as_bytes(transcript));
  std::string init = write_kx_message({1, kx_id, own_key, signed_by.signer_pubkey, signed_by.signature});
  std::string request_id = new_kx_request_id();
  {
    std::lock_guard lock(pending_kx_mutex_);
    pending_kx_.insert_or_assign(request_id, PendingKx{std::move(*ephemeral), own_key, kx_id, local, peer,
                                                       clock_->monotonic(), std::move(waiter)});
  }
  return std::pair{std::move(request_id), std::move(init)};
}

Result<KxAnswer> RpcE2eeManager::handle_kx_init(const Uuid& peer, const Uuid& local, std::string_view init_json) {
  auto init = read_kx_message(init_json);
  if (!init) return fail("端到端安全握手格式无效");
  if (init->v != 1) return fail("不支持的端到端安全协议版本，请升级客户端");
  auto initiator_bytes = base64::decode(text::trim(init->x25519_pub));
  if (!initiator_bytes) return fail("对端 X25519 公钥编码无效");
  if (initiator_bytes->size() != 32) return fail("对端 X25519 公钥长度无效");
  crypto::Bytes32 initiator_key{};
  std::copy(initiator_bytes->begin(), initiator_bytes->end(), initiator_key.begin());

  KxContext kx{init->kx_id, peer, local, base64::encode(initiator_key), {}};
  const std::string init_lines = init_transcript(kx);
  auto pinned = identity_->verify_and_pin_raw_transcript(peer, crypto::as_bytes(init_lines), init->signer_pubkey,
                                                         init->sig);
  if (!pinned) return std::unexpected(pinned.error());
  // The server may deliver a request twice. A second channel under the same kx_id would hold keys the initiator
  // never learns and fail every envelope, so the first stays and the answer is repeated.
  if (auto existing = channel_by_kx_id(peer, kx.kx_id)) {
    auto answer = repeat_answer(*existing, kx.initiator_x25519);
    if (!answer) return std::unexpected(answer.error());
    return KxAnswer{std::move(*answer), std::move(*pinned)};
  }

  auto ephemeral = crypto::X25519Key::generate();
  if (!ephemeral) {
    return fail(ephemeral.error() == crypto::X25519Key::Failure::Key ? "failed to generate X25519 responder key"
                                                                     : "failed to compute X25519 responder public key");
  }
  kx.responder_x25519 = base64::encode(ephemeral->public_key());
  auto shared = ephemeral->agree(initiator_key);
  if (!shared) return fail("X25519 密钥协商失败");
  auto channel = RpcCipherChannel::derive(*shared, kx, false);
  if (!channel) return std::unexpected(channel.error());

  const SignedBy signed_by = identity_->sign_raw_transcript(crypto::as_bytes(resp_transcript(kx)));
  std::string resp =
      write_kx_message({1, kx.kx_id, kx.responder_x25519, signed_by.signer_pubkey, signed_by.signature});
  (*channel)->keep_answer({kx.initiator_x25519, resp});
  // A copy handled at the same moment may have stored its channel first: then its answer is the one.
  const auto kept = insert_channel(peer, *channel);
  if (kept != *channel) {
    auto answer = repeat_answer(*kept, kx.initiator_x25519);
    if (!answer) return std::unexpected(answer.error());
    resp = std::move(*answer);
  }
  return KxAnswer{std::move(resp), std::move(*pinned)};
}

Result<std::string> RpcE2eeManager::repeat_answer(const RpcCipherChannel& channel, std::string_view initiator_x25519) {
  const auto& answer = channel.answer();
  if (!answer || answer->initiator_x25519 != initiator_x25519) return fail("端到端安全握手会话 ID 不匹配");
  return answer->resp_json;
}

KxReplyOutcome RpcE2eeManager::fail_exchange(const PendingKx& entry, std::string error) {
  finish_waiter(entry.peer, entry.waiter, fail(error));
  return kx_outcome::Failed{entry.peer, std::move(error)};
}

KxReplyOutcome RpcE2eeManager::handle_kx_reply(const Uuid& sender, std::string_view request_id, bool ok,
                                               std::string_view payload) {
  std::optional<PendingKx> entry;
  {
    std::lock_guard lock(pending_kx_mutex_);
    auto node = pending_kx_.extract(std::string(request_id));
    if (node.empty()) return kx_outcome::NotPending{};
    entry.emplace(std::move(node.mapped()));
  }
  if (sender != entry->peer) return fail_exchange(*entry, "端到端安全握手来源设备不匹配");
  if (!ok) {
    std::string error = error_member(payload).value_or("端到端安全握手被对端拒绝");
    if (error.find("Unsupported RPC method") != std::string::npos || error.find(kKxMethod) != std::string::npos) {
      error = "对端 ZVRemote 版本过旧，不支持端到端加密通道，请将两端更新至最新版本";
    }
    return fail_exchange(*entry, std::move(error));
  }
  auto resp = read_kx_message(payload);
  if (!resp) return fail_exchange(*entry, "对端 ZVRemote 版本过旧或握手响应无效，请将两端更新至最新版本");
  if (resp->v != 1 || resp->kx_id != entry->kx_id) return fail_exchange(*entry, "端到端安全握手会话 ID 不匹配");
  auto responder_key = x25519_key(resp->x25519_pub);
  if (!responder_key) return fail_exchange(*entry, "对端 X25519 响应公钥无效");

  const KxContext kx{entry->kx_id, entry->local, entry->peer, entry->own_x25519, responder_key->first};
  auto pinned = identity_->verify_and_pin_raw_transcript(entry->peer, crypto::as_bytes(resp_transcript(kx)),
                                                         resp->signer_pubkey, resp->sig);
  if (!pinned) return fail_exchange(*entry, pinned.error().message);
  auto shared = entry->ephemeral.agree(responder_key->second);
  auto channel = shared ? RpcCipherChannel::derive(*shared, kx, true) : fail("X25519");
  if (!channel) return fail_exchange(*entry, "X25519 密钥派生失败");
  insert_channel(entry->peer, std::move(*channel));
  finish_waiter(entry->peer, entry->waiter, entry->kx_id);
  return kx_outcome::Completed{entry->peer, std::move(*pinned)};
}

std::shared_ptr<RpcCipherChannel> RpcE2eeManager::insert_channel(const Uuid& peer,
                                                                 std::shared_ptr<RpcCipherChannel> channel) {
  std::lock_guard lock(channels_mutex_);
  auto& list = channels_[peer];
  for (const auto& c : list) {
    if (c->kx_id() == channel->kx_id()) return c;
  }
  list.push_back(channel);
  if (list.size() > kMaxChannelsPerPeer) list.erase(list.begin(), list.end() - kMaxChannelsPerPeer);
  return channel;
}

std::shared_ptr<RpcCipherChannel> RpcE2eeManager::latest_channel(const Uuid& peer) const {
  std::lock_guard lock(channels_mutex_);
  auto it = channels_.find(peer);
  if (it == channels_.end()) return nullptr;
  const auto& list = it->second;
  const auto held = std::find_if(list.rbegin(), list.rend(), [](const auto& c) { return c->peer_holds(); });
  return held == list.rend() ? nullptr : *held;
}

std::shared_ptr<RpcCipherChannel> RpcE2eeManager::channel_by_kx_id(const Uuid& peer, const Uuid& kx_id) const {
  std::lock_guard lock(channels_mutex_);
  auto it = channels_.find(peer);
  if (it == channels_.end()) return nullptr;
  for (const auto& channel : it->second) {
    if (channel->kx_id() == kx_id) return channel;
  }
  return nullptr;
}

void RpcE2eeManager::remove_channel(const Uuid& peer, const Uuid& kx_id) {
  std::lock_guard lock(channels_mutex_);
  auto it = channels_.find(peer);
  if (it == channels_.end()) return;
  std::erase_if(it->second, [&](const auto& c) { return c->kx_id() == kx_id; });
  if (it->second.empty()) channels_.erase(it);
}

void RpcE2eeManager::clear_peer(const Uuid& peer) {
  {
    std::lock_guard lock(channels_mutex_);
    channels_.erase(peer);
  }
  std::lock_guard lock(waiters_mutex_);
  if (auto it = waiters_.find(peer); it != waiters_.end()) {
    it->second->finish(fail(std::string(kPeerReset)));
    waiters_.erase(it);
  }
}

}  // namespace zv::e2ee
