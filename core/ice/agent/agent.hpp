#pragma once
// The ICE endpoint of one peer connection: built from a configuration, it gathers local candidates, takes the
// peer's candidates, runs the connectivity checks in the role given by dial (controlling) or accept
// (controlled) and hands out the datagram connection over the pair it selects.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/ice/agent/agent_config.hpp"
#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/agent/agent_transport.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice {

// A message on it, or its closing, cancels a waiting dial or accept.
using CancelReceiver = runtime::Receiver<std::monostate>;

class Agent : public std::enable_shared_from_this<Agent> {
 public:
  // Checks the configuration (mDNS host name, candidate types, servers, 1:1 NAT addresses), builds the agent's
  // state with its event delivery on `executor`, sets the local credentials (generated when the configuration has
  // none) and opens the mDNS connection that the mode asks for (a failure to open only warns: "Failed to
  // initialize mDNS {}: {}"). Time-outs are measured on `clock`. Fails with the check's or the credentials' error;
  // nothing stays open then.
  static Result<std::shared_ptr<Agent>> create(const boost::asio::any_io_executor& executor, AgentConfig config,
                                               std::shared_ptr<runtime::Clock> clock = runtime::system_clock());
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  const AgentConfig& config() const { return config_; }
  const std::string& mdns_name() const { return mdns_name_; }
  const std::vector<CandidateType>& candidate_types() const { return candidate_types_; }
  const std::shared_ptr<AgentInternal>& internal() const { return internal_; }
  // The 1:1 NAT mapper (none without 1:1 NAT addresses) and the mDNS connection (none when mDNS is disabled or
  // could not open).
  const std::shared_ptr<const ExternalIpMapper>& ext_ip_mapper() const { return ext_ip_mapper_; }
  const std::shared_ptr<mdns::MulticastDnsConn>& mdns_conn() const { return mdns_conn_; }

  // Handlers run one at a time, in event order, outside the agent's locks; a new one replaces the old.
  void on_candidate(AgentInternal::CandidateHandler handler);
  void on_connection_state_change(AgentInternal::StateHandler handler);
  void on_selected_candidate_pair_change(AgentInternal::SelectedPairHandler handler);

  // Starts gathering in the background: ErrMultipleGatherAttempted unless the gathering state is New (tested and
  // moved to Gathering in one step), ErrNoOnCandidateHandler without a candidate handler.
  Status gather_candidates();

  // Takes one of the peer's candidates: an active TCP one is ignored, a host one named by mDNS is resolved in the
  // background first (ignored when mDNS is disabled), any other is admitted. Always succeeds.
  Status add_remote_candidate(CandidatePtr candidate);

  // Starts the checks as the controlling (dial) or controlled (accept) side with the peer's credentials and
  // returns the connection once a pair is selected. Fails at once with ErrMultipleStart, ErrRemoteUfragEmpty or
  // ErrRemotePwdEmpty; with ErrCanceledByCaller when `cancel` fires first (the checks go on); with ErrClosed
  // when the agent closes first.
  boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> dial(CancelReceiver cancel, std::string remote_ufrag,
                                                                  std::string remote_pwd);
  boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> accept(CancelReceiver cancel, std::string remote_ufrag,
                                                                    std::string remote_pwd);

  // The local username fragment and password.
  std::pair<std::string, std::string> get_local_user_credentials() const;
  std::vector<CandidatePtr> get_local_candidates() const;
  CandidatePairPtr get_selected_candidate_pair() const;
  std::uint64_t get_bytes_sent() const;
  std::uint64_t get_bytes_received() const;
  // What the agent's bounds dropped, inbound datagrams that its reader left no room for among them.
  DroppedCounts get_dropped() const;

  // New local credentials and a fresh start (see AgentInternal::restart).
  Status restart(std::string ufrag, std::string pwd);
  // Ends the agent, its gathering, its connection and its mDNS connection (which ends pending resolutions);
  // ErrClosed the second time.
  Status close();

 private:
  Agent(AgentConfig config, std::string mdns_name, std::vector<CandidateType> candidate_types,
        std::shared_ptr<AgentInternal> internal, std::shared_ptr<const ExternalIpMapper> ext_ip_mapper,
        std::shared_ptr<mdns::MulticastDnsConn> mdns_conn);
  boost::asio::awaitable<Result<std::shared_ptr<AgentConn>>> connect(bool controlling, CancelReceiver cancel,
                                                                     std::string remote_ufrag,
                                                                     std::string remote_pwd);

  const AgentConfig config_;
  const std::string mdns_name_;
  const std::vector<CandidateType> candidate_types_;
  const std::shared_ptr<AgentInternal> internal_;
  const std::shared_ptr<const ExternalIpMapper> ext_ip_mapper_;
  const std::shared_ptr<mdns::MulticastDnsConn> mdns_conn_;
  std::mutex mutex_;  // gathering_
  runtime::TaskHandle gathering_;
};

}  // namespace zv::ice
