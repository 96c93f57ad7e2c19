#pragma once
// The request ids that each peer sent recently, with the reply they got, so that a call that arrives again
// (its reply was lost, or the caller was tricked into re-sending by an unauthenticated re-key or error
// reply) is answered with its first reply instead of running a second time. Bounded per peer in entries and
// in bytes, and by age; replies too large to keep are remembered without their payload, and ids longer than
// p2p_rpc::kMaxRequestIdBytes not at all. Thread-safe.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

class AnsweredRequests {
 public:
  static constexpr std::size_t kMaxPerPeer = 128;
  static constexpr std::size_t kMaxKeptPayload = 256 * 1024;
  // What one peer's answers may hold, ids and payloads with their bookkeeping: a few large replies or every
  // entry's ordinary one.
  static constexpr std::size_t kMaxBytesPerPeer = 4 * 1024 * 1024;
  static constexpr std::chrono::minutes kKeepFor{10};
  // What a repeat gets when the first reply was too large to keep.
  static constexpr std::string_view kNotRepeatedPayload = R"({"error":"该请求已在对端执行，不会重复执行"})";

  void remember(const Uuid& peer, std::string_view request_id, const E2eeRpcInnerReply& reply,
                runtime::Clock::TimePoint now);
  // The reply `peer` got for `request_id`, when it was answered within the keeping time.
  std::optional<E2eeRpcInnerReply> find(const Uuid& peer, std::string_view request_id,
                                        runtime::Clock::TimePoint now);

 private:
  struct Entry {
    std::string request_id;
    E2eeRpcInnerReply reply;
    runtime::Clock::TimePoint at;
    std::size_t bytes() const { return sizeof(Entry) + request_id.size() + reply.p.size(); }
  };
  struct Peer {
    std::deque<Entry> entries;  // oldest first
    std::size_t bytes = 0;
  };

  std::mutex mutex_;
  std::map<Uuid, Peer> by_peer_;
};

}  // namespace zv::e2ee
