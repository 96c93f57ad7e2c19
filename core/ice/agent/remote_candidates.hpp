#pragma once
// What becomes of a candidate that the peer signals: active TCP candidates are ignored, host candidates named by
// mDNS are resolved to an address first, every other candidate goes to the agent as it is.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/ice/agent/agent_config.hpp"
#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/candidate/candidate.hpp"
#include "core/ice/mdns/multicast_dns.hpp"

namespace zv::ice {

enum class RemoteCandidateAction : std::uint8_t { Ignore, Resolve, Add };

// Ignore, with the info record "Ignoring remote candidate with tcpType active: {}", for a TCP candidate of type
// active. For a host candidate whose address ends in ".local" (exactly: "x.LOCAL" is no mDNS name): Resolve, or
// Ignore with the warning "remote mDNS candidate added, but mDNS is disabled: ({})" when mDNS is disabled.
// Add for every other candidate.
RemoteCandidateAction remote_candidate_action(const Candidate& candidate, MulticastDnsMode mode);

// Resolves the candidate's ".local" name with `mdns`, sets its IP to the answer and admits it to `agent`. Without
// an mDNS connection the candidate is dropped silently, and without room in the agent's remote table (the names
// being resolved hold a place each) it is dropped and counted; a failed resolution drops it with the warning
// "Failed to discover mDNS candidate {}: {}", and an answer that cannot be applied drops it silently. Sets no
// time-out of its own: closing the mDNS connection ends the wait.
boost::asio::awaitable<void> resolve_remote_mdns_candidate(std::shared_ptr<AgentInternal> agent, CandidatePtr candidate,
                                                           std::shared_ptr<mdns::MulticastDnsConn> mdns);

}  // namespace zv::ice
