#pragma once
// Candidate gathering for an agent: the task that Agent::gather_candidates starts.
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zv::ice {

class Agent;

// Gathers `agent`'s local candidates as its configuration asks, admits each into the agent and reports the end
// of gathering (no candidate) to the candidate handler, leaving the gathering state Complete.
boost::asio::awaitable<void> gather_candidates_task(std::shared_ptr<Agent> agent);

}  // namespace zv::ice
