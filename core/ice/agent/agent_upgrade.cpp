// The relay-to-direct upgrade. While the selected pair is relayed, both sides keep probing the direct pairs (both
// candidates not relayed); the controlling side nominates the best direct pair that answered with an ordinary
// USE-CANDIDATE check, the controlled side switches and answers with the acknowledgement, and the controlling
// side switches when it reads it. The agent connection sends over whatever pair is selected at each send, so the
// switch needs no reopening. A peer that answers a nomination without the acknowledgement does not know the
// upgrade: the agent then stops trying for good.
#include <chrono>
#include <exception>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/agent/pinhole_spray.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/attributes.hpp"

namespace zv::ice {

namespace trace = runtime::trace;

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// With cycles at most 200 ms apart: a direct probe of a pair every third cycle, a nomination every second.
constexpr std::uint64_t kProbeSpacingMs = 550;
constexpr std::uint16_t kMaxProbeCountBeforeFailing = 15;  // the 16th probe is the last
constexpr std::uint16_t kMaxProbeCountForProbeBack = 17;
constexpr Duration kProbeTimeLimit = 2s;
constexpr std::uint64_t kNominationSpacingMs = 350;
constexpr std::uint8_t kMaxUpgradeNominations = 6;

// `last` is set (0 is never, a time after now counts as unset) and lies less than `spacing` before now.
bool too_soon(std::uint64_t last, std::uint64_t now, std::uint64_t spacing) {
  return last != 0 && last <= now && now - last < spacing;
}

boost::asio::awaitable<void> probe_with_limit(std::shared_ptr<AgentInternal> agent, CandidatePairPtr pair) {
  co_await (agent->ping_candidate(pair->local, pair->remote) || agent->clock()->sleep_for(kProbeTimeLimit));
}

}  // namespace

bool is_upgrade_ack(const stun::Message& message) {
  const auto software = stun::Software::get_from(message);
  return software && software->text == kUpgradeAckSoftware;
}

std::uint64_t AgentInternal::millis_since_start() const {
  const auto now = clock_->monotonic();
  const auto elapsed = now > created_at_ ? now - created_at_ : Duration::zero();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}

bool AgentInternal::upgrading() const {
  if (direct_upgrade_disabled()) return false;
  const CandidatePairPtr selected = selected_pair();
  return selected && selected->is_relayed();
}

boost::asio::awaitable<void> AgentInternal::probe_direct_pairs() {
  if (direct_upgrade_disabled()) co_return;
  const std::uint64_t now = millis_since_start();
  std::vector<CandidatePairPtr> to_probe;
  std::vector<CandidatePairPtr> to_spray;
  {
    std::lock_guard lock(mutex_);
    for (const auto& pair : checklist_) {
      if (pair->is_relayed()) continue;
      const CandidatePairState state = pair->state.load();
      if (state == CandidatePairState::Waiting ||
          (state == CandidatePairState::Failed && pair->probe_count.load() == 0)) {
        pair->state.store(CandidatePairState::InProgress);
      } else if (state != CandidatePairState::InProgress) {
        continue;
      }
      if (too_soon(pair->last_check_ms.load(), now, kProbeSpacingMs)) continue;
      if (pair->probe_count.load() > kMaxProbeCountBeforeFailing) {
        pair->state.store(CandidatePairState::Failed);
        continue;
      }
      pair->last_check_ms.store(now);
      pair->probe_count.fetch_add(1);
      if (pair->request_count.fetch_add(1) != 0 && should_spray_symmetric_nat_pinholes(*pair)) to_spray.push_back(pair);
      to_probe.push_back(pair);
    }
  }
  start_pinhole_sprays(to_spray);
  if (to_probe.empty()) co_return;
  // All probes at once on this task's strand, each bounded, so that one that hangs does not hold up the others.
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto self = shared_from_this();
  using Probe = decltype(boost::asio::co_spawn(executor, probe_with_limit(self, to_probe.front()),
                                               boost::asio::deferred));
  std::vector<Probe> probes;
  probes.reserve(to_probe.size());
  for (const auto& pair : to_probe) {
    probes.push_back(boost::asio::co_spawn(executor, probe_with_limit(self, pair), boost::asio::deferred));
  }
  co_await boost::asio::experimental::make_parallel_group(std::move(probes))
      .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
}

boost::asio::awaitable<void> AgentInternal::nominate_direct_upgrade() {
  CandidatePairPtr best;
  {
    std::lock_guard lock(mutex_);
    for (const auto& pair : checklist_) {
      if (pair->state.load() != CandidatePairState::Succeeded || pair->is_relayed() ||
          pair->nomination_count.load() >= kMaxUpgradeNominations) {
        continue;
      }
      if (!best || pair->priority() > best->priority()) best = pair;
    }
  }
  if (best && is_nominatable(*best->local) && is_nominatable(*best->remote)) {
    const std::uint64_t now = millis_since_start();
    if (!too_soon(best->last_nomination_ms.load(), now, kNominationSpacingMs)) {
      best->last_nomination_ms.store(now);
      best->nomination_count.fetch_add(1);
      auto request = build_check_request(*best->local, true);
      if (!request) {
        trace::error(kAgentModule, fmt::format("{}", request.error().text()));
      } else {
        trace::debug(kAgentModule, fmt::format("[{}]: nominating Direct P2P upgrade pair {} <-> {}", name(),
                                               best->local->text(), best->remote->text()));
        co_await send_binding_request(*request, best->local, best->remote);
      }
    }
  }
  co_await probe_direct_pairs();
}

boost::asio::awaitable<void> AgentInternal::probe_back_direct_pair(const CandidatePairPtr& pair) {
  if (!upgrading() || pair->is_relayed() || pair->state.load() == CandidatePairState::Succeeded ||
      pair->probe_count.load() > kMaxProbeCountForProbeBack) {
    co_return;
  }
  // Revives a pair that probing had given up on: the peer has just shown that it reaches us on it.
  pair->state.store(CandidatePairState::InProgress);
  pair->last_check_ms.store(millis_since_start());
  pair->probe_count.fetch_add(1);
  pair->request_count.fetch_add(1);
  co_await ping_candidate(pair->local, pair->remote);
}

void AgentInternal::handle_direct_upgrade_answer(const stun::Message& response, const CandidatePairPtr& pair,
                                                 bool was_nomination) {
  const CandidatePairPtr selected = selected_pair();
  if (!selected || !selected->is_relayed() || pair->is_relayed()) return;
  if (!was_nomination) {
    if (!direct_upgrade_disabled() && pair->nomination_count.load() < kMaxUpgradeNominations) {
      request_connectivity_check();
    }
    return;
  }
  if (is_upgrade_ack(response)) {
    trace::info(kAgentModule,
                fmt::format("[{}]: Seamlessly upgraded selected pair from TURN relay ({}) to Direct P2P ({})", name(),
                            selected->text(), pair->text()));
    set_selected_pair(pair);
    return;
  }
  direct_upgrade_disabled_.store(true);
  pair->nomination_count.store(kMaxUpgradeNominations);
  trace::info(kAgentModule,
              fmt::format("[{}]: peer answered the Direct P2P upgrade of {} without acknowledging it; staying on the "
                          "relay",
                          name(), pair->text()));
}

boost::asio::awaitable<void> AgentInternal::send_upgrade_ack(const stun::Message& request, CandidatePtr local,
                                                             CandidatePtr remote) {
  auto response = build_success_response(request, *remote, !answer_upgrades_without_ack_);
  if (!response) {
    trace::warn(kAgentModule, fmt::format("[{}]: Failed to build upgrade-ack ICE response from: {} to: {} error: {}",
                                          name(), local->text(), remote->text(), response.error().text()));
    co_return;
  }
  co_await send_stun(*response, local, remote);
}

}  // namespace zv::ice
