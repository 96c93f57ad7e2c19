#include "core/turn/client/transaction.hpp"

#include <algorithm>

#include "core/runtime/base64.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/attributes.hpp"

namespace zv::turn::client {
namespace {

constexpr std::string_view kModule = "turn::client";

// Error answers that a server may give without MESSAGE-INTEGRITY, because it could not or need not
// authenticate the request (RFC 8489 section 9.2.5).
bool may_lack_integrity(const stun::Message& response) {
  if (response.type().cls != stun::MessageClass::ErrorResponse) return false;
  auto code = stun::ErrorCode::get_from(response);
  if (!code) return false;
  return code->code == stun::kCodeBadRequest || code->code == stun::kCodeUnauthenticated ||
         code->code == stun::kCodeUnknownAttribute || code->code == stun::kCodeStaleNonce;
}

bool authentic(const stun::Message& response, const stun::MessageIntegrity& integrity) {
  if (!response.contains(stun::AttrType::MessageIntegrity)) return may_lack_integrity(response);
  return integrity.check(response).has_value();
}

}  // namespace

std::string transaction_key(const stun::TransactionId& id) { return base64::encode(id); }

std::optional<ResultReceiver> TransactionMap::insert(TransactionParams params) {
  Record record;
  record.interval_ms = params.interval_ms;
  std::optional<ResultReceiver> receiver;
  if (!params.dont_wait) {
    auto [tx, rx] = runtime::oneshot<TransactionResult>();
    record.result.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }
  record.params = std::move(params);
  std::optional<Record> replaced;
  {
    std::lock_guard lock(mutex_);
    record.generation = next_generation_++;
    const std::string key = record.params.key;
    if (auto it = records_.find(key); it != records_.end()) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(record);
    } else {
      records_.emplace(key, std::move(record));
    }
  }
  if (replaced) replaced->retransmission.abort();
  return receiver;
}

bool TransactionMap::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return records_.contains(key);
}

std::optional<std::uint64_t> TransactionMap::generation(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return it->second.generation;
}

void TransactionMap::remove(const std::string& key) {
  std::optional<Record> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key);
    if (it == records_.end()) return;
    removed.emplace(std::move(it->second));
    records_.erase(it);
  }
  removed->retransmission.abort();
}

bool TransactionMap::complete(const stun::Message& response, const net::SocketAddr& source) {
  const std::string key = transaction_key(response.transaction_id());
  std::optional<Record> done;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key);
    if (it == records_.end()) return false;
    if (it->second.params.integrity && !authentic(response, *it->second.params.integrity)) {
      runtime::trace::debug(kModule, "dropping response that fails MESSAGE-INTEGRITY", {{"key", key}});
      return false;
    }
    done.emplace(std::move(it->second));
    records_.erase(it);
  }
  done->retransmission.abort();
  if (!done->result ||
      !done->result->send(TransactionResult{response, source, done->n_rtx, std::nullopt})) {
    runtime::trace::debug(kModule, "no listener for msg.raw", {{"key", key}, {"size", response.raw().size()}});
  }
  return true;
}

void TransactionMap::close_and_delete_all() {
  std::unordered_map<std::string, Record> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(records_);
  }
  for (auto& [key, record] : all) record.retransmission.abort();
}

std::size_t TransactionMap::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

TransactionMap::~TransactionMap() { close_and_delete_all(); }

bool TransactionMap::attach(const std::string& key, std::uint64_t generation, runtime::TaskHandle retransmission) {
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key);
    if (it != records_.end() && it->second.generation == generation) {
      it->second.retransmission = std::move(retransmission);
      return true;
    }
  }
  retransmission.abort();
  return false;
}

boost::asio::awaitable<void> TransactionMap::retransmit(std::weak_ptr<TransactionMap> map, std::string key,
                                                        std::uint64_t generation, TransactionContext ctx) {
  for (;;) {
    std::uint16_t interval = 0;
    {
      const auto self = map.lock();
      if (!self) co_return;
      std::lock_guard lock(self->mutex_);
      auto it = self->records_.find(key);
      if (it == self->records_.end() || it->second.generation != generation) co_return;
      interval = it->second.interval_ms;
    }
    // Removing the record aborts this task, which ends the sleep.
    co_await ctx.clock->sleep_for(std::chrono::milliseconds(interval));

    std::vector<std::uint8_t> raw;
    net::SocketAddr to;
    std::uint16_t n = 0;
    std::optional<Record> given_up;
    {
      const auto self = map.lock();
      if (!self) co_return;
      std::lock_guard lock(self->mutex_);
      auto it = self->records_.find(key);
      if (it == self->records_.end() || it->second.generation != generation) co_return;
      Record& record = it->second;
      n = ++record.n_rtx;
      record.interval_ms = std::min<std::uint16_t>(
          static_cast<std::uint16_t>(std::min<unsigned>(record.interval_ms * 2u, 0xFFFF)),
          TRANSACTION_MAX_INTERVAL_MS);
      if (n >= TRANSACTION_RTX_LIMIT) {
        given_up.emplace(std::move(record));
        self->records_.erase(it);
      } else {
        raw = record.params.raw;
        to = record.params.to;
      }
    }
    bool give_up = given_up.has_value();
    if (!give_up) {
      runtime::trace::emit(runtime::trace::Level::trace, kModule, "retransmitting transaction",
                           {{"key", key}, {"to", net::addr_text(to)}, {"n_rtx", n}});
      auto sent = co_await ctx.conn->send_to(raw, to);
      if (!sent) {
        const auto self = map.lock();
        if (!self) co_return;
        std::lock_guard lock(self->mutex_);
        auto it = self->records_.find(key);
        if (it == self->records_.end() || it->second.generation != generation) co_return;
        given_up.emplace(std::move(it->second));
        self->records_.erase(it);
        give_up = true;
      }
    }
    if (give_up) {
      TransactionResult result;
      result.error = Error::other(std::string(error_kind_name(ErrorKind::ErrAllRetransmissionsFailed)) + " " + key);
      if (!given_up->result || !given_up->result->send(std::move(result))) {
        runtime::trace::debug(kModule, "no listener for transaction", {{"key", key}});
      }
      co_return;
    }
  }
}

boost::asio::awaitable<Result<std::optional<ResultReceiver>>> start_transaction(
    const std::shared_ptr<TransactionMap>& map, const TransactionContext& ctx, const stun::Message& request,
    net::SocketAddr to, std::uint16_t rto_ms, bool dont_wait, std::optional<stun::MessageIntegrity> integrity) {
  const std::string key = transaction_key(request.transaction_id());
  std::vector<std::uint8_t> raw(request.raw().begin(), request.raw().end());
  runtime::trace::emit(runtime::trace::Level::trace, kModule, "start transaction",
                       {{"type", request.type().text()}, {"key", key}, {"to", net::addr_text(to)}});
  auto receiver = map->insert(TransactionParams{key, raw, to, rto_ms, dont_wait, std::move(integrity)});
  const auto generation = map->generation(key);
  auto sent = co_await ctx.conn->send_to(raw, to);
  if (!sent) {
    if (map->generation(key) == generation) map->remove(key);
    co_return fail(Error::util(sent.error()));
  }
  // A response that came before this point has completed the transaction already: no timer then.
  if (generation && map->generation(key) == generation) {
    map->attach(key, *generation,
                runtime::spawn(ctx.executor, TransactionMap::retransmit(map, key, *generation, ctx), "turn-rtx"));
  }
  if (dont_wait) co_return std::optional<ResultReceiver>();
  co_return receiver;
}

boost::asio::awaitable<Result<TransactionResult>> wait_for_result(std::optional<ResultReceiver> receiver) {
  if (!receiver) co_return fail(ErrorKind::ErrWaitForResultOnNonResultTransaction);
  auto result = co_await receiver->recv();
  if (!result) co_return fail(ErrorKind::ErrTransactionClosed);
  co_return std::move(*result);
}

}  // namespace zv::turn::client
