#include "core/ice/agent/gather.hpp"

#include "core/ice/agent/agent.hpp"

namespace zv::ice {

// No gathering source yet: gathering ends at once with no candidate.
boost::asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent) {
  agent->internal()->set_gathering_state(GatheringState::Complete);
  agent->internal()->notify_candidate(nullptr);
  co_return;
}

}  // namespace zv::ice
