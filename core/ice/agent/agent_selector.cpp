// The two selectors: what each role does in a cycle of the check loop and with the requests and answers that
// arrive. The controlling side nominates the best succeeded pair and selects it when the nomination is
// answered; the controlled side selects the pair the peer nominates once its own check of that pair succeeded.
#include <fmt/format.h>

#include "core/ice/agent/agent_internal.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

namespace trace = runtime::trace;

namespace {

std::string transaction_text(const stun::TransactionId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

void AgentInternal::start_selector_locked() {
  nominated_pair_.reset();
  start_time_ = clock_->monotonic();
}

bool AgentInternal::is_nominatable(const Candidate& candidate) const {
  if (candidate.candidate_type() == CandidateType::Unspecified) {
    trace::error(kAgentModule,
                 fmt::format("is_nominatable invalid candidate type {}", to_text(candidate.candidate_type())));
    return false;
  }
  runtime::Clock::TimePoint start;
  {
    std::lock_guard lock(mutex_);
    start = start_time_;
  }
  const auto now = clock_->monotonic();
  const Duration elapsed = now > start ? now - start : Duration::zero();
  return elapsed > timings_.acceptance_min_wait(candidate.candidate_type());
}

CandidatePairPtr AgentInternal::nominated_pair() const {
  std::lock_guard lock(mutex_);
  return nominated_pair_;
}

boost::asio::awaitable<void> AgentInternal::nominate_pair() {
  const CandidatePairPtr pair = nominated_pair();
  if (!pair) co_return;
  auto request = build_check_request(*pair->local, true);
  if (!request) {
    trace::error(kAgentModule, request.error().text());
    co_return;
  }
  trace::emit(
      trace::Level::trace, kAgentModule,
      fmt::format("ping STUN (nominate candidate pair from {} to {}", pair->local->text(), pair->remote->text()));
  co_await send_binding_request(*request, pair->local, pair->remote);
}

boost::asio::awaitable<void> AgentInternal::contact_candidates_of_role() {
  if (is_controlling()) {
    co_await controlling_contact_candidates();
  } else {
    co_await controlled_contact_candidates();
  }
}

boost::asio::awaitable<void> AgentInternal::controlling_contact_candidates() {
  if (lite_) trace::emit(trace::Level::trace, kAgentModule, "now falling back to full agent");
  if (selected_pair()) {
    if (!validate_selected_pair()) co_return;
    trace::emit(trace::Level::trace, kAgentModule, fmt::format("[{}]: checking keepalive", name()));
    co_await check_keepalive();
    if (upgrading()) co_await nominate_direct_upgrade();
    co_return;
  }
  if (nominated_pair()) {
    co_await nominate_pair();
    co_return;
  }
  const CandidatePairPtr best = best_valid_pair();
  if (best && is_nominatable(*best->local) && is_nominatable(*best->remote)) {
    trace::emit(trace::Level::trace, kAgentModule,
                fmt::format("Nominatable pair found, nominating ({}, {})", best->local->text(), best->remote->text()));
    best->nominated.store(true);
    {
      std::lock_guard lock(mutex_);
      nominated_pair_ = best;
    }
    co_await nominate_pair();
    co_return;
  }
  co_await ping_all_candidates();
}

boost::asio::awaitable<void> AgentInternal::controlled_contact_candidates() {
  if (lite_) {
    validate_selected_pair();
    co_return;
  }
  if (selected_pair()) {
    if (validate_selected_pair()) {
      trace::emit(trace::Level::trace, kAgentModule, fmt::format("[{}]: checking keepalive", name()));
      co_await check_keepalive();
      if (upgrading()) co_await probe_direct_pairs();
    }
    co_return;
  }
  co_await ping_all_candidates();
}

boost::asio::awaitable<void> AgentInternal::handle_binding_request(const stun::Message& request, CandidatePtr local,
                                                                   CandidatePtr remote) {
  if (is_controlling()) {
    co_await controlling_handle_binding_request(request, std::move(local), std::move(remote));
  } else {
    co_await controlled_handle_binding_request(request, std::move(local), std::move(remote));
  }
}

boost::asio::awaitable<void> AgentInternal::controlling_handle_binding_request(const stun::Message& request,
                                                                               CandidatePtr local,
                                                                               CandidatePtr remote) {
  co_await send_binding_success(request, local, remote);
  trace::emit(trace::Level::trace, kAgentModule, "controllingSelector: sendBindingSuccess");
  const CandidatePairPtr pair = find_pair(*local, *remote);
  if (!pair) {
    trace::emit(trace::Level::trace, kAgentModule, "controllingSelector: addPair");
    add_pair(local, remote);
    // A peer behind a symmetric NAT reaches us from a port it never signalled: probe that new pair back.
    if (const CandidatePairPtr added = find_pair(*local, *remote)) co_await probe_back_direct_pair(added);
    co_return;
  }
  co_await probe_back_direct_pair(pair);
  bool nominating = false;
  {
    std::lock_guard lock(mutex_);
    nominating = nominated_pair_ != nullptr;
  }
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("controllingSelector: after findPair {}, p.state: {}, {}", pair->text(),
                          static_cast<int>(pair->state.load()), !nominating));
  if (pair->state.load() != CandidatePairState::Succeeded || nominating || selected_pair()) co_return;
  const CandidatePairPtr best = best_available_pair();
  if (!best) {
    trace::emit(trace::Level::trace, kAgentModule, "No best pair available");
    co_return;
  }
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("controllingSelector: getBestAvailableCandidatePair {}", best->text()));
  if (*best == *pair && is_nominatable(*pair->local) && is_nominatable(*pair->remote)) {
    trace::emit(trace::Level::trace, kAgentModule,
                fmt::format("The candidate ({}, {}) is the best candidate available, marking it as nominated",
                            pair->local->text(), pair->remote->text()));
    {
      // Tested again under the lock: a cycle may have started a nomination meanwhile.
      std::lock_guard lock(mutex_);
      if (nominated_pair_) co_return;
      nominated_pair_ = pair;
    }
    co_await nominate_pair();
  }
}

boost::asio::awaitable<void> AgentInternal::controlled_handle_binding_request(const stun::Message& request,
                                                                              CandidatePtr local,
                                                                              CandidatePtr remote) {
  CandidatePairPtr pair = find_pair(*local, *remote);
  if (!pair) {
    add_pair(local, remote);
    pair = find_pair(*local, *remote);
    if (!pair) co_return;
  }
  if (!UseCandidateAttr::is_set(request)) {
    co_await send_binding_success(request, local, remote);
    co_await ping_candidate(local, remote);
    co_return;
  }
  if (pair->state.load() != CandidatePairState::Succeeded) {
    // Not answered yet: the triggered check's success handles this nomination again (the peer's own repetition
    // would come a whole cycle later).
    {
      std::lock_guard lock(mutex_);
      early_nomination_ = EarlyNomination{pair, request};
    }
    co_await ping_candidate(local, remote);
    co_return;
  }
  if (select_pair_if_none(pair)) {
    co_await send_binding_success(request, local, remote);
    co_return;
  }
  const CandidatePairPtr selected = selected_pair();
  if (!selected) {
    co_await send_binding_success(request, local, remote);
  } else if (selected->is_relayed() && !pair->is_relayed()) {
    trace::info(
        kAgentModule,
        fmt::format("[{}]: Controlled agent seamlessly upgraded selected pair from TURN relay ({}) to Direct P2P ({})",
                    name(), selected->text(), pair->text()));
    set_selected_pair(pair);
    co_await send_upgrade_ack(request, local, remote);
  } else if (*selected == *pair && !pair->is_relayed()) {
    co_await send_upgrade_ack(request, local, remote);
  } else {
    co_await send_binding_success(request, local, remote);
  }
}

std::optional<stun::Message> AgentInternal::take_early_nomination(const CandidatePairPtr& pair) {
  std::lock_guard lock(mutex_);
  if (!early_nomination_ || early_nomination_->pair != pair) return std::nullopt;
  std::optional<stun::Message> request = std::move(early_nomination_->request);
  early_nomination_.reset();
  return request;
}

std::optional<BindingRequest> AgentInternal::match_success_response(const stun::Message& response,
                                                                    const Candidate& remote,
                                                                    const SocketAddress& source) {
  auto request = take_pending_binding_request(response.transaction_id());
  if (!request) {
    trace::warn(kAgentModule, fmt::format("discard message from ({}), unknown TransactionID 0x{}", remote.text(),
                                          transaction_text(response.transaction_id())));
    return std::nullopt;
  }
  if (request->destination != source) {
    trace::debug(
        kAgentModule,
        fmt::format("discard message: transaction source and destination does not match expected({}), actual({})",
                    net::addr_text(request->destination), remote.text()));
    return std::nullopt;
  }
  return request;
}

boost::asio::awaitable<void> AgentInternal::handle_success_response(const stun::Message& response,
                                                                    CandidatePtr local, CandidatePtr remote,
                                                                    SocketAddress source) {
  const auto request = match_success_response(response, *remote, source);
  if (!request) co_return;
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("inbound STUN (SuccessResponse) from {} to {}", remote->text(), local->text()));
  const bool none_selected = selected_pair() == nullptr;
  const CandidatePairPtr pair = find_pair(*local, *remote);
  if (!pair) {
    trace::error(kAgentModule, "Success response from invalid candidate pair");
    co_return;
  }
  pair->state.store(CandidatePairState::Succeeded);
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("Found valid candidate pair: {}, p.state: {}, isUseCandidate: {}, {}", pair->text(),
                          static_cast<int>(pair->state.load()), request->is_use_candidate, none_selected));
  // The controlled side never nominates, so only a controlling agent's own nomination selects here.
  if (!is_controlling()) {
    if (auto early = take_early_nomination(pair)) co_await controlled_handle_binding_request(*early, local, remote);
    co_return;
  }
  if (request->is_use_candidate && none_selected) {
    select_pair_if_none(pair);
  } else if (!none_selected) {
    handle_direct_upgrade_answer(response, pair, request->is_use_candidate);
  }
}

}  // namespace zv::ice
