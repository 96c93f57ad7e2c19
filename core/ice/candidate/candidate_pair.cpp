#include "core/ice/candidate/candidate_pair.hpp"

#include <algorithm>

namespace zv::ice {

std::string_view to_text(CandidatePairState state) {
  switch (state) {
    case CandidatePairState::Unspecified: return "unspecified";
    case CandidatePairState::Waiting: return "waiting";
    case CandidatePairState::InProgress: return "in-progress";
    case CandidatePairState::Failed: return "failed";
    case CandidatePairState::Succeeded: return "succeeded";
  }
  return "unspecified";
}

std::uint64_t CandidatePair::priority() const {
  const std::uint64_t local_priority = local->priority();
  const std::uint64_t remote_priority = remote->priority();
  const bool is_controlling = controlling.load();
  const std::uint64_t g = is_controlling ? local_priority : remote_priority;
  const std::uint64_t d = is_controlling ? remote_priority : local_priority;
  return 0xFFFFFFFFull * std::min(g, d) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

bool CandidatePair::is_relayed() const {
  return local->candidate_type() == CandidateType::Relay || remote->candidate_type() == CandidateType::Relay;
}

std::string CandidatePair::text() const {
  return "prio " + std::to_string(priority()) + " (local, prio " + std::to_string(local->priority()) + ") " +
         local->text() + " <-> " + remote->text() + " (remote, prio " + std::to_string(remote->priority()) + ")";
}

bool CandidatePair::operator==(const CandidatePair& other) const {
  return local->equal(*other.local) && remote->equal(*other.remote);
}

}  // namespace zv::ice
