// Connectivity checks of both roles: building and sending binding requests and answers, the pending requests
// that answers are matched against, passes over the checklist and the keepalive of the selected pair.
#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/agent/pinhole_spray.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/integrity.hpp"

namespace zv::ice {

namespace trace = runtime::trace;

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr Duration kBindingRequestLifetime = 8s;
constexpr Duration kPingTimeLimit = 2500ms;

const stun::MessageType kBindingRequest{stun::Method::Binding, stun::MessageClass::Request};
const stun::MessageType kBindingSuccess{stun::Method::Binding, stun::MessageClass::SuccessResponse};

Duration since(runtime::Clock::TimePoint now, runtime::Clock::TimePoint then) {
  return now > then ? now - then : Duration::zero();
}

// Appends nothing: stands in for an attribute that a message of one kind has and another lacks.
struct NoAttribute {
  stun::Status add_to(stun::Message&) const { return {}; }
};

}  // namespace

Result<stun::Message> AgentInternal::build_check_request(const Candidate& local, bool use_candidate) const {
  const Credentials creds = credentials();
  const stun::Username username{creds.remote_ufrag + ":" + creds.local_ufrag};
  const AttrControl control{is_controlling() ? Role::Controlling : Role::Controlled, tie_breaker_};
  const stun::Priority priority{local.priority()};
  const auto integrity = stun::MessageIntegrity::short_term(creds.remote_pwd);
  auto built = use_candidate ? stun::Message::build(kBindingRequest, stun::new_transaction_id(), username,
                                                    UseCandidateAttr{}, control, priority, integrity,
                                                    stun::Fingerprint{})
                             : stun::Message::build(kBindingRequest, stun::new_transaction_id(), username,
                                                    NoAttribute{}, control, priority, integrity, stun::Fingerprint{});
  if (!built) return std::unexpected(Error::stun(built.error()));
  return std::move(*built);
}

boost::asio::awaitable<void> AgentInternal::ping_candidate(CandidatePtr local, CandidatePtr remote) {
  auto request = build_check_request(*local, false);
  if (!request) {
    trace::error(kAgentModule, request.error().text());
    co_return;
  }
  co_await send_binding_request(*request, std::move(local), std::move(remote));
}

boost::asio::awaitable<void> AgentInternal::send_binding_request(const stun::Message& request, CandidatePtr local,
                                                                 CandidatePtr remote) {
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("[{}]: ping STUN from {} to {}", name(), local->text(), remote->text()));
  const auto now = clock_->monotonic();
  discard_expired_binding_requests(now);
  {
    std::lock_guard lock(mutex_);
    pending_requests_.push_back(BindingRequest{now, request.transaction_id(), remote->addr(),
                                               UseCandidateAttr::is_set(request)});
    // The oldest is the least likely to be answered still.
    if (pending_requests_.size() > kMaxPendingBindingRequests) {
      pending_requests_.erase(pending_requests_.begin());
      count_drop_locked(&DroppedCounts::binding_requests, "pending binding request", kMaxPendingBindingRequests);
    }
  }
  co_await send_stun(request, local, remote);
}

Result<stun::Message> AgentInternal::build_success_response(const stun::Message& request, const Candidate& remote,
                                                             bool upgrade_ack) const {
  const auto integrity = stun::MessageIntegrity::short_term(credentials().local_pwd);
  const stun::XorMappedAddress mapped{remote.addr()};
  auto response =
      upgrade_ack
          ? stun::Message::build(kBindingSuccess, request.transaction_id(), mapped,
                                 stun::Software{std::string(kUpgradeAckSoftware)}, integrity, stun::Fingerprint{})
          : stun::Message::build(kBindingSuccess, request.transaction_id(), mapped, NoAttribute{}, integrity,
                                 stun::Fingerprint{});
  if (!response) return std::unexpected(Error::stun(response.error()));
  return std::move(*response);
}

boost::asio::awaitable<void> AgentInternal::send_binding_success(const stun::Message& request, CandidatePtr local,
                                                                 CandidatePtr remote) {
  auto response = build_success_response(request, *remote, false);
  if (!response) {
    trace::warn(kAgentModule, fmt::format("[{}]: Failed to handle inbound ICE from: {} to: {} error: {}", name(),
                                          local->text(), remote->text(), response.error().text()));
    co_return;
  }
  co_await send_stun(*response, local, remote);
}

boost::asio::awaitable<void> AgentInternal::send_stun(const stun::Message& message, const CandidatePtr& local,
                                                      const CandidatePtr& remote) {
  auto sent = co_await write_to(*local, message.raw(), *remote);
  if (!sent) {
    trace::emit(trace::Level::trace, kAgentModule,
                fmt::format("[{}]: failed to send STUN message: {}", name(), sent.error().text));
    co_return;
  }
  note_sent(*local);
}

void AgentInternal::discard_expired_binding_requests(runtime::Clock::TimePoint now) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    const auto before = pending_requests_.size();
    std::erase_if(pending_requests_, [&](const BindingRequest& request) {
      return now > request.timestamp &&
             std::chrono::duration_cast<std::chrono::seconds>(now - request.timestamp) >= kBindingRequestLifetime;
    });
    dropped = before - pending_requests_.size();
  }
  if (dropped > 0)
    trace::emit(trace::Level::trace, kAgentModule,
                fmt::format("[{}]: Discarded {} binding requests because they expired", name(), dropped));
}

std::optional<BindingRequest> AgentInternal::take_pending_binding_request(const stun::TransactionId& id) {
  discard_expired_binding_requests(clock_->monotonic());
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(pending_requests_, id, &BindingRequest::transaction_id);
  if (found == pending_requests_.end()) return std::nullopt;
  BindingRequest request = *found;
  pending_requests_.erase(found);
  return request;
}

std::size_t AgentInternal::pending_binding_requests() const {
  std::lock_guard lock(mutex_);
  return pending_requests_.size();
}

CandidatePairPtr AgentInternal::find_pair(const Candidate& local, const Candidate& remote) const {
  std::lock_guard lock(mutex_);
  for (const auto& pair : checklist_) {
    if (pair->local->equal(local) && pair->remote->equal(remote)) return pair;
  }
  return nullptr;
}

boost::asio::awaitable<void> AgentInternal::ping_all_candidates() {
  trace::emit(trace::Level::trace, kAgentModule, fmt::format("[{}]: pinging all candidates", name()));
  std::vector<CandidatePairPtr> to_ping;
  std::vector<CandidatePairPtr> to_spray;
  {
    std::lock_guard lock(mutex_);
    if (checklist_.empty()) {
      trace::warn(kAgentModule,
                  fmt::format("[{}]: pingAllCandidates called with no candidate pairs. Connection is not possible yet.",
                              name()));
    }
    for (const auto& pair : checklist_) {
      auto state = CandidatePairState::Waiting;
      pair->state.compare_exchange_strong(state, CandidatePairState::InProgress);
      if (state != CandidatePairState::Waiting && state != CandidatePairState::InProgress) continue;
      if (pair->request_count.load() > timings_.max_binding_requests) {
        trace::emit(trace::Level::trace, kAgentModule,
                    fmt::format("[{}]: max requests reached for pair {}, marking it as failed", name(), pair->text()));
        pair->state.store(CandidatePairState::Failed);
        continue;
      }
      // From the second request on a pair on, a symmetric NAT on the peer's side may have moved its port.
      if (pair->request_count.fetch_add(1) != 0 && should_spray_symmetric_nat_pinholes(*pair)) to_spray.push_back(pair);
      to_ping.push_back(pair);
    }
  }
  start_pinhole_sprays(to_spray);
  // A send that hangs (a stream transport) must not stall the pass; the request stays pending and expires.
  for (const auto& pair : to_ping) {
    co_await (ping_candidate(pair->local, pair->remote) || clock_->sleep_for(kPingTimeLimit));
  }
}

void AgentInternal::start_pinhole_sprays(const std::vector<CandidatePairPtr>& pairs) {
  for (const auto& pair : pairs) {
    if (auto conn = pair->local->conn()) {
      tasks_.spawn(spray_symmetric_nat_pinholes(std::move(conn), pair->remote->addr(), clock_), "ice pinhole spray");
    }
  }
}

boost::asio::awaitable<void> AgentInternal::check_keepalive() {
  CandidatePairPtr pair;
  Duration since_sent{};
  Duration since_received{};
  {
    std::lock_guard lock(mutex_);
    if (!selected_pair_) co_return;
    pair = selected_pair_;
    const auto now = clock_->monotonic();
    since_sent = since(now, selected_last_sent_);
    since_received = since(now, selected_last_received_);
  }
  const Duration interval = timings_.keepalive_interval;
  if (interval != Duration::zero() && (since_sent > interval || since_received > interval)) {
    co_await ping_candidate(pair->local, pair->remote);
  }
}

}  // namespace zv::ice
