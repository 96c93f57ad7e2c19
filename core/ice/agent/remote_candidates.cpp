#include "core/ice/agent/remote_candidates.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/runtime/trace.hpp"

namespace zv::ice {

namespace {
constexpr std::string_view kModule = "ice::agent";
// A candidate line is longer than most received texts, and all of it is the peer's.
constexpr std::size_t kCandidateTextMax = 160;
}

RemoteCandidateAction remote_candidate_action(const Candidate& candidate, MulticastDnsMode mode) {
  if (candidate.tcp_type() == TcpType::Active) {
    runtime::trace::info(kModule, fmt::format("Ignoring remote candidate with tcpType active: {}",
                                                  runtime::trace::received(candidate.text(), kCandidateTextMax)));
    return RemoteCandidateAction::Ignore;
  }
  if (candidate.candidate_type() == CandidateType::Host && candidate.address().ends_with(".local")) {
    if (mode == MulticastDnsMode::Disabled) {
      runtime::trace::warn(kModule,
                           fmt::format("remote mDNS candidate added, but mDNS is disabled: ({})",
                                       runtime::trace::received(candidate.address())));
      return RemoteCandidateAction::Ignore;
    }
    return RemoteCandidateAction::Resolve;
  }
  return RemoteCandidateAction::Add;
}

boost::asio::awaitable<void> resolve_remote_mdns_candidate(std::shared_ptr<AgentInternal> agent, CandidatePtr candidate,
                                                           std::shared_ptr<mdns::MulticastDnsConn> mdns) {
  if (!mdns || !agent->begin_remote_resolution()) co_return;
  // The place is held while the name resolves, and given back however the task ends.
  struct Place {
    AgentInternal* agent;
    void release() { std::exchange(agent, nullptr)->end_remote_resolution(); }
    ~Place() {
      if (agent) agent->end_remote_resolution();
    }
  } place{agent.get()};
  // Nothing cancels the query: only an answer, a failure or the connection's close ends it.
  auto ip = co_await mdns->query(candidate->address());
  place.release();
  if (!ip) {
    runtime::trace::warn(
        kModule, fmt::format("Failed to discover mDNS candidate {}: {}", candidate->address(), ip.error().text()));
    co_return;
  }
  if (!candidate->set_ip(*ip)) co_return;
  agent->add_remote_candidate(std::move(candidate));
}

}  // namespace zv::ice
