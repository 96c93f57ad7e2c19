#pragma once
// The requests that peers sent on data channels, so that a request id that arrives again runs at most once: a
// repeat of a running request is dropped (its first reply is still to come), a repeat of an answered one gets
// that answer again. Calls over the signaling server have the same memory in the end-to-end manager, with the
// same bounds per peer. Thread-safe.
#include <optional>
#include <string_view>

#include "core/rpc/e2ee/answered_requests.hpp"
#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/rpc/e2ee/running_requests.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

class ChannelRequests {
 public:
  enum class Seen { First, Running, Answered };
  struct Arrival {
    Seen seen;
    std::optional<e2ee::E2eeRpcInnerReply> reply;  // with Answered
  };

  // Files the request as running unless peer sent its id before.
  Arrival arrive(const Uuid& peer, std::string_view request_id, runtime::Clock::TimePoint now);
  // Keeps the reply of a running request; nothing for a request that did not arrive on a channel.
  void answer(const Uuid& peer, std::string_view request_id, const e2ee::E2eeRpcInnerReply& reply,
              runtime::Clock::TimePoint now);

 private:
  e2ee::RunningRequests running_;
  e2ee::AnsweredRequests answered_;
};

}  // namespace zv::node
