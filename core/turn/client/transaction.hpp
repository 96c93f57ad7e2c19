#pragma once
// STUN transactions of the TURN client: each request is remembered under its transaction id, retransmitted on
// the client's clock until a response comes, and yields exactly one result to whoever waits for it. The result
// is delivered only by whoever removes the record from the table.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/stun/integrity.hpp"
#include "core/stun/message.hpp"
#include "core/turn/error.hpp"

namespace zv::turn::client {

// The expiry count at which a transaction gives up (4 retransmissions, 5 transmissions in all).
inline constexpr std::uint16_t TRANSACTION_RTX_LIMIT = 5;
// The cap of the doubled retransmission interval.
inline constexpr std::uint16_t TRANSACTION_MAX_INTERVAL_MS = 1600;

struct TransactionResult {
  stun::Message message;
  net::SocketAddr source{boost::asio::ip::address_v4::any(), 0};
  std::uint16_t retries = 0;
  // Set when the transaction gave up; the message is then empty.
  std::optional<Error> error;
};

using ResultReceiver = runtime::OneshotReceiver<TransactionResult>;

// The standard base64 of the 12 transaction-id bytes: 16 characters.
std::string transaction_key(const stun::TransactionId& id);

// What a transaction runs on: the transport connection, the executor of its retransmission task, the clock.
struct TransactionContext {
  std::shared_ptr<net::DatagramConn> conn;
  boost::asio::any_io_executor executor;
  std::shared_ptr<runtime::Clock> clock;
};

struct TransactionParams {
  std::string key;
  std::vector<std::uint8_t> raw;  // the request exactly as sent; retransmissions resend these bytes
  net::SocketAddr to;
  std::uint16_t interval_ms = 0;  // the first retransmission interval
  bool dont_wait = false;
  // The key that a response must carry in MESSAGE-INTEGRITY to be taken as this transaction's answer.
  std::optional<stun::MessageIntegrity> integrity;
};

// The table of pending transactions of one client. Thread-safe; its lock is held only for table work.
class TransactionMap {
 public:
  TransactionMap() = default;
  ~TransactionMap();  // closes every pending transaction
  TransactionMap(const TransactionMap&) = delete;
  TransactionMap& operator=(const TransactionMap&) = delete;

  // Stores a new pending transaction; one already under the key is replaced (its waiter sees its result queue
  // closed). The receiver is none with dont_wait.
  std::optional<ResultReceiver> insert(TransactionParams params);
  bool contains(const std::string& key) const;
  // Removes the transaction without a result (its waiter sees its queue closed).
  void remove(const std::string& key);
  // Completes the transaction that response answers with (response, source). False when none is pending, or
  // when the response fails the transaction's integrity check (it is then dropped and the transaction goes on).
  bool complete(const stun::Message& response, const net::SocketAddr& source);
  // Closes every pending transaction: waiters fail with ErrTransactionClosed, retransmission tasks end.
  void close_and_delete_all();
  std::size_t size() const;

  // The retransmission task of key: resends until the transaction ends. It holds the map weakly, so that a
  // map nobody keeps is released; the record owns the task, and removing the record aborts it.
  static boost::asio::awaitable<void> retransmit(std::weak_ptr<TransactionMap> map, std::string key,
                                                 std::uint64_t generation, TransactionContext ctx);
  // Gives the record of (key, generation) its retransmission task; aborts the task when the record is gone.
  bool attach(const std::string& key, std::uint64_t generation, runtime::TaskHandle retransmission);
  // The generation of the record under key (each insert makes a new one); none when absent.
  std::optional<std::uint64_t> generation(const std::string& key) const;

 private:
  struct Record {
    TransactionParams params;
    std::uint64_t generation = 0;
    std::uint16_t n_rtx = 0;
    std::uint16_t interval_ms = 0;
    std::optional<runtime::OneshotSender<TransactionResult>> result;
    runtime::TaskHandle retransmission;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
  std::uint64_t next_generation_ = 1;
};

// Starts a transaction: stores it, sends the request once and starts its retransmission task. Gives the
// result receiver (none with dont_wait), or fails with Util when the first send fails.
boost::asio::awaitable<Result<std::optional<ResultReceiver>>> start_transaction(
    const std::shared_ptr<TransactionMap>& map, const TransactionContext& ctx, const stun::Message& request,
    net::SocketAddr to, std::uint16_t rto_ms, bool dont_wait, std::optional<stun::MessageIntegrity> integrity);

// Waits on a receiver: the result (check its error), ErrWaitForResultOnNonResultTransaction without a
// receiver, ErrTransactionClosed when the transaction was closed.
boost::asio::awaitable<Result<TransactionResult>> wait_for_result(std::optional<ResultReceiver> receiver);

}  // namespace zv::turn::client
