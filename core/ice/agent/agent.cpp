#include "core/ice/agent/agent.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <fmt/format.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/agent/remote_candidates.hpp"
#include "core/ice/udp_mux/udp_mux.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

using namespace boost::asio::experimental::awaitable_operators;

Agent::Agent(AgentConfig config, std::string mdns_name, std::vector<CandidateType> candidate_types,
             std::shared_ptr<AgentInternal> internal, std::shared_ptr<const ExternalIpMapper> ext_ip_mapper,
             std::shared_ptr<mdns::MulticastDnsConn> mdns_conn)
    : config_(std::move(config)),
      mdns_name_(std::move(mdns_name)),
      candidate_types_(std::move(candidate_types)),
      internal_(std::move(internal)),
      ext_ip_mapper_(std::move(ext_ip_mapper)),
      mdns_conn_(std::move(mdns_conn)) {}

Agent::~Agent() = default;

Result<std::shared_ptr<Agent>> Agent::create(const boost::asio::any_io_executor& executor, AgentConfig config,
                                             std::shared_ptr<runtime::Clock> clock) {
  auto mdns_name = multicast_dns_host_name(config);
  if (!mdns_name) return std::unexpected(mdns_name.error());
  auto candidate_types = effective_candidate_types(config);
  if (!candidate_types) return std::unexpected(candidate_types.error());
  auto ext_ip_mapper = init_ext_ip_mapping(config, *candidate_types);
  if (!ext_ip_mapper) return std::unexpected(ext_ip_mapper.error());
  auto internal = AgentInternal::create(executor, std::move(clock), config);
  if (auto restarted = internal->restart(config.local_ufrag, config.local_pwd); !restarted) {
    (void)internal->close();
    return std::unexpected(restarted.error());
  }
  // Opened last, when nothing can fail any more, so that no failure path has to close it. A failure leaves an
  // agent without mDNS.
  std::shared_ptr<mdns::MulticastDnsConn> mdns_conn;
  if (auto opened = create_multicast_dns(executor, internal->clock(), config, *mdns_name)) {
    mdns_conn = std::move(*opened);
  } else {
    runtime::trace::warn("ice::agent",
                         fmt::format("Failed to initialize mDNS {}: {}", *mdns_name, opened.error().text()));
  }
  return std::shared_ptr<Agent>(new Agent(std::move(config), std::move(*mdns_name), std::move(*candidate_types),
                                          std::move(internal), std::move(*ext_ip_mapper), std::move(mdns_conn)));
}

void Agent::on_candidate(AgentInternal::CandidateHandler handler) { internal_->on_candidate(std::move(handler)); }

void Agent::on_connection_state_change(AgentInternal::StateHandler handler) {
  internal_->on_connection_state_change(std::move(handler));
}

void Agent::on_selected_candidate_pair_change(AgentInternal::SelectedPairHandler handler) {
  internal_->on_selected_candidate_pair_change(std::move(handler));
}

Status Agent::gather_candidates() {
  if (internal_->gathering_state() != GatheringState::New) return fail(ErrorKind::ErrMultipleGatherAttempted);
  if (!internal_->has_candidate_handler()) return fail(ErrorKind::ErrNoOnCandidateHandler);
  // The test above is advisory; this is the step that two concurrent callers cannot both pass.
  if (!internal_->begin_gathering()) return fail(ErrorKind::ErrMultipleGatherAttempted);
  auto gathering = runtime::spawn(internal_->executor(), gather_candidates_task(shared_from_this()), "ice gathering");
  std::lock_guard lock(mutex_);
  gathering_ = std::move(gathering);
  return {};
}

Status Agent::add_remote_candidate(CandidatePtr candidate) {
  switch (remote_candidate_action(*candidate, config_.multicast_dns_mode)) {
    case RemoteCandidateAction::Ignore: break;
    case RemoteCandidateAction::Resolve:
      runtime::spawn(internal_->executor(), resolve_remote_mdns_candidate(internal_, std::move(candidate), mdns_conn_),
                     "ice mdns resolve");
      break;
    case RemoteCandidateAction::Add: internal_->add_remote_candidate(std::move(candidate)); break;
  }
  return {};
}

boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> Agent::dial(CancelReceiver cancel, std::string remote_ufrag,
                                                                       std::string remote_pwd) {
  return connect(true, std::move(cancel), std::move(remote_ufrag), std::move(remote_pwd));
}

boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> Agent::accept(CancelReceiver cancel,
                                                                         std::string remote_ufrag,
                                                                         std::string remote_pwd) {
  return connect(false, std::move(cancel), std::move(remote_ufrag), std::move(remote_pwd));
}

boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> Agent::connect(bool controlling, CancelReceiver cancel,
                                                                          std::string remote_ufrag,
                                                                          std::string remote_pwd) {
  if (auto started = internal_->start_connectivity_checks(controlling, std::move(remote_ufrag), std::move(remote_pwd));
      !started) {
    co_return std::unexpected(started.error());
  }
  const runtime::CloseToken connected = internal_->connected_signal();
  const runtime::CloseToken closed = internal_->closed_signal();
  co_await (connected.wait() || closed.wait() || cancel.ready());
  if (connected.is_closed()) co_return internal_->agent_conn();
  if (closed.is_closed()) co_return std::unexpected(Error(ErrorKind::ErrClosed));
  co_return std::unexpected(Error(ErrorKind::ErrCanceledByCaller));
}

std::pair<std::string, std::string> Agent::get_local_user_credentials() const {
  auto credentials = internal_->credentials();
  return {std::move(credentials.local_ufrag), std::move(credentials.local_pwd)};
}

std::vector<CandidatePtr> Agent::get_local_candidates() const { return internal_->local_candidates(); }

CandidatePairPtr Agent::get_selected_candidate_pair() const { return internal_->selected_pair(); }

std::uint64_t Agent::get_bytes_sent() const { return internal_->agent_conn()->bytes_sent(); }

std::uint64_t Agent::get_bytes_received() const { return internal_->agent_conn()->bytes_received(); }

DroppedCounts Agent::get_dropped() const { return internal_->dropped(); }

Status Agent::restart(std::string ufrag, std::string pwd) { return internal_->restart(std::move(ufrag), std::move(pwd)); }

Status Agent::close() {
  {
    std::lock_guard lock(mutex_);
    gathering_.abort();
  }
  // Also after an earlier close: the mux may have handed the fragment out again since.
  if (const auto& mux = config_.udp_network.mux) mux->remove_conn_by_ufrag(internal_->credentials().local_ufrag);
  if (mdns_conn_) mdns_conn_->close();
  return internal_->close();
}

}  // namespace zv::ice
