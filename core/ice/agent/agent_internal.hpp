#pragma once
// The shared state of one ICE agent: role, credentials, candidates, the connection state with the one place that
// moves it, the check loop that paces connectivity checks and time-outs, and the delivery of events to the
// application's handlers.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/ice/agent/agent_config.hpp"
#include "core/ice/candidate/candidate.hpp"
#include "core/ice/candidate/candidate_pair.hpp"
#include "core/ice/control.hpp"
#include "core/ice/error.hpp"
#include "core/ice/state.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/notify.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/warning_limiter.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {

// The SOFTWARE text of the success response with which a controlled agent acknowledges an upgrade nomination.
inline constexpr std::string_view kUpgradeAckSoftware = "zv-p2p-up";
// True when `message` carries a SOFTWARE attribute whose text is exactly kUpgradeAckSoftware.
bool is_upgrade_ack(const stun::Message& message);

// The module name of the agent's trace events.
inline constexpr std::string_view kAgentModule = "ice::agent";

class AgentConn;

// One outstanding check request, kept until its answer is matched or it is older than eight seconds.
struct BindingRequest {
  runtime::Clock::TimePoint timestamp{};
  stun::TransactionId transaction_id{};
  SocketAddress destination{boost::asio::ip::address_v4::any(), 0};
  bool is_use_candidate = false;
};

// What the agent keeps of what others send it, each bound well above what a real session needs. Excess is
// dropped, counted in DroppedCounts and logged once per kind.
//
// A peer signals a host candidate per interface and address family and a server-reflexive and a relayed one
// per server, and the checks teach a few peer-reflexive ones: a few dozen at the most.
inline constexpr std::size_t kMaxRemoteCandidates = 64;
// Each local candidate pairs with every remote one of its network type: a few local ones times those above.
inline constexpr std::size_t kMaxCandidatePairs = 256;
// A request stays pending for 8 s; a pass sends one for each pair in progress, and a pair gets 25 at most.
inline constexpr std::size_t kMaxPendingBindingRequests = 1024;
// Events waiting for a handler that is behind; a whole session raises a few dozen.
inline constexpr std::size_t kMaxQueuedEvents = 256;
// The peer's recent requests, remembered to tell a retransmission (same transaction, same address) from a replay
// of a captured request from another address. A request is retransmitted for under 40 s (RFC 8489's defaults).
inline constexpr std::size_t kMaxRememberedRequests = 512;
inline constexpr std::chrono::seconds kRememberRequestsFor{40};
// How long a receive loop waits for the reader above the agent to make room in the connection's buffer before it
// drops the datagram it holds: long enough for a busy reader to catch up, short enough that STUN behind it is
// not held up for a reader that has stopped.
inline constexpr std::chrono::milliseconds kFullBufferWait{100};
// A receive loop lets the executor's other work run after this many datagrams in a row.
inline constexpr std::size_t kReceiveBurst = 16;

// What the bounds above have dropped.
struct DroppedCounts {
  std::uint64_t remote_candidates = 0;
  std::uint64_t pairs = 0;
  std::uint64_t binding_requests = 0;  // the oldest pending ones, to make room
  std::uint64_t events = 0;
  std::uint64_t replayed_requests = 0;  // valid requests seen before from another address
  std::uint64_t inbound_datagrams = 0;  // read from a socket while the connection's buffer stayed full

  friend bool operator==(const DroppedCounts&, const DroppedCounts&) = default;
};

struct Credentials {
  std::string local_ufrag;
  std::string local_pwd;
  std::string remote_ufrag;
  std::string remote_pwd;
};

// How often the check loop runs after a cycle that saw `last_observed`: the check interval while connecting, the
// keepalive interval while connected or disconnected, shortened by either time-out, and never above 200 ms.
Duration check_loop_interval(ConnectionState last_observed, const AgentTimings& timings);

// The state a selected pair is in after `silence` without anything received from its remote candidate: Failed
// beyond failed + disconnected time-out (never when the failed time-out is zero), Disconnected beyond the
// disconnected time-out (never when it is zero), else Connected. Equal to a threshold is not beyond it.
ConnectionState liveness_verdict(Duration silence, const AgentTimings& timings);

class AgentInternal : public std::enable_shared_from_this<AgentInternal> {
 public:
  // Handlers run on the agent's delivery task, in event order, one call at a time, with no agent lock held: a
  // handler may call back into the agent.
  using StateHandler = std::function<void(ConnectionState)>;
  // Called with no candidate for the end of gathering.
  using CandidateHandler = std::function<void(const CandidatePtr&)>;
  using SelectedPairHandler = std::function<void(const CandidatePtr& local, const CandidatePtr& remote)>;

  // A new agent in state New with the configured role and timings, no credentials and no candidates; its
  // delivery task runs on `executor` until close(). Time-outs and liveness are measured on `clock`'s monotonic
  // time.
  static std::shared_ptr<AgentInternal> create(const boost::asio::any_io_executor& executor,
                                               std::shared_ptr<runtime::Clock> clock, const AgentConfig& config);
  ~AgentInternal();
  AgentInternal(const AgentInternal&) = delete;
  AgentInternal& operator=(const AgentInternal&) = delete;

  // "controlling" or "controlled"; the agent's log records begin with it in square brackets.
  std::string_view name() const;
  bool is_controlling() const { return is_controlling_.load(); }
  bool lite() const { return lite_; }
  TieBreaker tie_breaker() const { return tie_breaker_; }
  const AgentTimings& timings() const { return timings_; }
  ConnectionState connection_state() const { return connection_state_.load(); }
  GatheringState gathering_state() const { return gathering_state_.load(); }
  Credentials credentials() const;

  void on_connection_state_change(StateHandler handler);
  void on_candidate(CandidateHandler handler);
  void on_selected_candidate_pair_change(SelectedPairHandler handler);

  // Once per agent, in one step: ErrMultipleStart when checks were started before (or the agent is closed),
  // ErrRemoteUfragEmpty, then ErrRemotePwdEmpty; nothing changes on failure. Otherwise stores the remote
  // credentials and the role, moves to Checking, and starts the check loop with an immediate cycle.
  Status start_connectivity_checks(bool is_controlling, std::string remote_ufrag, std::string remote_pwd);
  // The role the checks will start in, for an agent that knows it sooner (the offerer's controls): gathering's
  // log lines and the pairs formed in the meantime carry it. No effect once the checks have started.
  void expect_role(bool controlling);

  // The one place that moves the connection state: a move to the current state is none, and a closed agent stays
  // Closed; a move to Failed drops every candidate first; every move is logged and reported to the state handler
  // once, in order.
  void update_connection_state(ConnectionState state);

  // Asks the check loop for an immediate cycle; requests made while one is pending merge into it.
  void request_connectivity_check();

  // Records the pair that carries traffic (marked nominated), moves to Connected and reports the change; with
  // none, clears it silently. The silence of a newly selected pair counts from now.
  void set_selected_pair(CandidatePairPtr pair);
  // set_selected_pair when no pair is selected, tested and done in one step; false when one already was.
  bool select_pair_if_none(CandidatePairPtr pair);
  CandidatePairPtr selected_pair() const;

  // Anything arrived from `remote`: keeps the selected pair alive when it is its remote candidate.
  void note_received(const Candidate& remote);

  // With a selected pair, moves the state by the pair's silence (liveness_verdict) and returns true; without
  // one returns false and changes nothing.
  bool validate_selected_pair();

  // Reports the end of gathering (no candidate) or a candidate to the candidate handler.
  void notify_candidate(CandidatePtr candidate);
  bool has_candidate_handler() const;

  // In one step: New becomes Gathering and true is returned; any other state stays and gives false.
  bool begin_gathering();
  void set_gathering_state(GatheringState state);

  // The executor the agent's tasks run on and the clock it measures with.
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const std::shared_ptr<runtime::Clock>& clock() const { return clock_; }

  // One datagram that arrived on `local`'s socket from `source`: STUN goes to the checks, anything else from a
  // known remote candidate to the agent's connection; the rest is dropped.
  boost::asio::awaitable<void> handle_inbound_datagram(CandidatePtr local, std::span<const std::uint8_t> bytes,
                                                       SocketAddress source, SocketAddress local_addr);
  // A decoded STUN message from `source` on `local`: role rules, credentials, peer-reflexive learning, then the
  // selector of the current role.
  boost::asio::awaitable<void> handle_inbound(const stun::Message& message, CandidatePtr local, SocketAddress source);

  // --- Connectivity checks, both roles.

  // One pass of check requests over the checklist: Waiting pairs become InProgress, a pair that has been sent
  // more than the maximum of binding requests fails, every other InProgress pair gets one request.
  boost::asio::awaitable<void> ping_all_candidates();
  // One check request of the current role for (local, remote).
  boost::asio::awaitable<void> ping_candidate(CandidatePtr local, CandidatePtr remote);
  // Records `request` as pending and sends it.
  boost::asio::awaitable<void> send_binding_request(const stun::Message& request, CandidatePtr local,
                                                    CandidatePtr remote);
  // Answers `request` with a success response carrying the remote candidate's address.
  boost::asio::awaitable<void> send_binding_success(const stun::Message& request, CandidatePtr local,
                                                    CandidatePtr remote);
  // Drops the pending requests sent eight whole seconds or more before `now`.
  void discard_expired_binding_requests(runtime::Clock::TimePoint now);
  // The oldest pending request with `id`, removed from the list.
  std::optional<BindingRequest> take_pending_binding_request(const stun::TransactionId& id);
  std::size_t pending_binding_requests() const;
  // The first pair of the checklist whose candidates are equal to `local` and `remote`.
  CandidatePairPtr find_pair(const Candidate& local, const Candidate& remote) const;
  // Forms a pair of `local` and `remote` (the relay rule applies) and appends it to the checklist.
  void add_pair(const CandidatePtr& local, const CandidatePtr& remote);
  // Sends a check request over the selected pair when either direction has been silent for longer than the
  // keepalive interval (never when that interval is zero).
  boost::asio::awaitable<void> check_keepalive();
  // Something was sent from `local`: keeps the selected pair's sent side alive when it is its local candidate.
  void note_sent(const Candidate& local);

  // --- Relay-to-direct upgrade: while a relayed pair is selected, both sides keep probing the direct pairs; the
  // controlling side nominates the best one that answered, the controlled side switches and acknowledges, and the
  // controlling side switches on the acknowledgement.

  // Milliseconds on the agent's clock since the agent was created, never 0 (0 stands for "never" in the pairs).
  std::uint64_t millis_since_start() const;
  // Set once the peer answered an upgrade nomination without the acknowledgement; never cleared.
  bool direct_upgrade_disabled() const { return direct_upgrade_disabled_.load(); }
  // One pass of direct probes: each direct pair at most every 550 ms and 16 times, then it fails; each probe
  // waits at most 2 s. Starts the pinhole spray of a pair from its second request on.
  boost::asio::awaitable<void> probe_direct_pairs();
  // Answers a nomination with a success response that carries the upgrade acknowledgement.
  boost::asio::awaitable<void> send_upgrade_ack(const stun::Message& request, CandidatePtr local, CandidatePtr remote);

  // --- Selectors: the controlling one nominates, the controlled one accepts the peer's nomination.

  // Whether `candidate`'s acceptance wait, counted from the selector's start, has passed (strictly).
  bool is_nominatable(const Candidate& candidate) const;
  CandidatePairPtr nominated_pair() const;
  // Sends the nomination request (USE-CANDIDATE) for the pair being nominated, if any.
  boost::asio::awaitable<void> nominate_pair();
  // One cycle of the selector of the current role.
  boost::asio::awaitable<void> contact_candidates_of_role();
  boost::asio::awaitable<void> handle_binding_request(const stun::Message& request, CandidatePtr local,
                                                      CandidatePtr remote);
  boost::asio::awaitable<void> handle_success_response(const stun::Message& response, CandidatePtr local,
                                                       CandidatePtr remote, SocketAddress source);

  // The agent's one connection; it lives as long as the agent.
  const std::shared_ptr<AgentConn>& agent_conn() const { return agent_conn_; }
  // Closed when a pair is first selected, and when the agent closes.
  const runtime::CloseToken& connected_signal() const { return connected_signal_; }
  const runtime::CloseToken& closed_signal() const { return closed_signal_; }

  // Admits a local candidate: one equal to an admitted one of its network type is closed and dropped; otherwise
  // its receive loop starts (reading from the start of the checks on), it is paired with every remote candidate
  // of that type, a check cycle is requested and the candidate is reported to the candidate handler.
  void add_candidate(CandidatePtr candidate);
  // Admits a remote candidate the same way, while there is room (kMaxRemoteCandidates, names being resolved
  // included); remote candidates are not reported.
  void add_remote_candidate(CandidatePtr candidate);
  // Holds a place for a remote candidate whose mDNS name is being resolved, until end_remote_resolution; false
  // (a dropped candidate) when there is no room.
  bool begin_remote_resolution();
  void end_remote_resolution();
  DroppedCounts dropped() const;
  // The first remote candidate of `type` whose address text and port are those of `address`.
  CandidatePtr find_remote_candidate(NetworkType type, const SocketAddress& address) const;
  // Every pair formed since the last restart, in the order formed.
  std::vector<CandidatePairPtr> checklist() const;
  // The highest-priority pair that succeeded, and the highest-priority pair that has not failed (the first of
  // equals wins); none when no pair qualifies.
  CandidatePairPtr best_valid_pair() const;
  CandidatePairPtr best_available_pair() const;
  std::vector<CandidatePtr> local_candidates() const;
  std::vector<CandidatePtr> remote_candidates() const;
  void delete_all_candidates();

  // New local credentials (generated when empty: 16 and 32 letters) and a fresh start: remote credentials,
  // candidates and the selected pair forgotten, state Checking unless still New. ErrLocalUfragInsufficientBits
  // (under 3 bytes), ErrLocalPwdInsufficientBits (under 16 bytes), ErrRestartWhenGathering, ErrClosed.
  Status restart(std::string ufrag, std::string pwd);

  // Ends the agent: the check loop stops, candidates go, the state becomes Closed (still reported), then the
  // handlers' channel closes; candidates added later are closed at once. ErrClosed the second time.
  Status close();

 private:
  struct Event;
  struct Handlers;

  AgentInternal(const boost::asio::any_io_executor& executor, std::shared_ptr<runtime::Clock> clock,
                const AgentConfig& config);
  void update_connection_state_locked(ConnectionState state, std::unique_lock<std::mutex>& lock);
  void set_selected_pair_locked(CandidatePairPtr pair, std::unique_lock<std::mutex>& lock);
  void delete_all_candidates_locked();
  // A relayed local candidate with a routable address is not paired with a non-routable remote one.
  void add_pair_locked(const CandidatePtr& local, const CandidatePtr& remote);
  void push_event(Event event);
  // Counts one drop of a kind, with a warning for the first.
  void count_drop_locked(std::uint64_t DroppedCounts::*kind, std::string_view what, std::size_t bound);
  std::size_t remote_candidate_count_locked() const;
  // True when a request with `id` was taken from an address other than `source`; else `id` is remembered.
  bool is_replayed_request(const stun::TransactionId& id, const SocketAddress& source);
  static boost::asio::awaitable<void> deliver_events(std::shared_ptr<Handlers> handlers,
                                                     runtime::Receiver<Event> events);
  static boost::asio::awaitable<void> check_loop(std::weak_ptr<AgentInternal> agent);
  // Reads `candidate`'s socket until the candidate closes or the socket fails, from the start of the checks on,
  // then closes the socket; holds the agent weakly so that an agent nobody closes is still released.
  static boost::asio::awaitable<void> receive_loop(std::weak_ptr<AgentInternal> agent, CandidatePtr candidate,
                                                   runtime::CloseToken started);
  static boost::asio::awaitable<void> read_until_failure(std::weak_ptr<AgentInternal> agent, CandidatePtr candidate);
  void start_receive_loop(const CandidatePtr& candidate);
  void close_candidates_later(std::vector<CandidatePtr> candidates);
  bool is_closed() const;
  boost::asio::awaitable<void> contact_candidates(ConnectionState& last_observed,
                                                 runtime::Clock::TimePoint& checking_start);
  // Resets what a selector keeps: no pair being nominated, acceptance waits counted from now.
  void start_selector_locked();
  Result<stun::Message> build_check_request(const Candidate& local, bool use_candidate) const;
  Result<stun::Message> build_success_response(const stun::Message& request, const Candidate& remote,
                                               bool upgrade_ack) const;
  // The controlling side's upgrade step of a cycle: nominates the best succeeded direct pair (at most every
  // 350 ms and 6 times a pair, both candidates past their acceptance waits), then probes.
  boost::asio::awaitable<void> nominate_direct_upgrade();
  // The controlling side's probe back on a direct pair the peer checked while a relayed pair is selected.
  boost::asio::awaitable<void> probe_back_direct_pair(const CandidatePairPtr& pair);
  // The controlling side's reading of an answer on a direct pair while a relayed pair is selected: a nomination
  // answered with the acknowledgement switches to the pair, one answered without it ends upgrading; an answered
  // check asks for a cycle at once, so that it nominates.
  void handle_direct_upgrade_answer(const stun::Message& response, const CandidatePairPtr& pair,
                                    bool was_nomination);
  // A relayed pair is selected and upgrading has not been refused.
  bool upgrading() const;
  // Starts the pinhole spray of each pair, without waiting for it; the agent's tasks hold them.
  void start_pinhole_sprays(const std::vector<CandidatePairPtr>& pairs);
  boost::asio::awaitable<void> send_stun(const stun::Message& message, const CandidatePtr& local,
                                         const CandidatePtr& remote);
  boost::asio::awaitable<void> controlling_contact_candidates();
  boost::asio::awaitable<void> controlled_contact_candidates();
  boost::asio::awaitable<void> controlling_handle_binding_request(const stun::Message& request, CandidatePtr local,
                                                                  CandidatePtr remote);
  boost::asio::awaitable<void> controlled_handle_binding_request(const stun::Message& request, CandidatePtr local,
                                                                 CandidatePtr remote);
  // The early nomination of `pair`, taken; none when the latest one is of another pair or there is none.
  std::optional<stun::Message> take_early_nomination(const CandidatePairPtr& pair);
  // The matched pending request of a success response from `source`, or none (logged) when it does not match.
  std::optional<BindingRequest> match_success_response(const stun::Message& response, const Candidate& remote,
                                                       const SocketAddress& source);
  CandidatePtr learn_peer_reflexive(const CandidatePtr& local, const SocketAddress& source);
  // "[{}]: discard message from ({}), {}": an inbound check that failed its username or integrity check.
  void warn_discarded(const SocketAddress& source, const Error& why);

  const std::shared_ptr<runtime::Clock> clock_;
  const AgentTimings timings_;
  const TieBreaker tie_breaker_;
  const bool lite_;
  const bool answer_upgrades_without_ack_;
  const runtime::Clock::TimePoint created_at_;
  std::atomic<bool> is_controlling_;
  std::atomic<bool> direct_upgrade_disabled_{false};
  std::atomic<ConnectionState> connection_state_{ConnectionState::New};
  std::atomic<GatheringState> gathering_state_{GatheringState::New};
  // Shared with the check loop, which waits on it without holding the agent.
  const std::shared_ptr<runtime::Notify> check_request_ = std::make_shared<runtime::Notify>();
  // Closed when the checks start: receive loops read from then on.
  runtime::CloseToken started_signal_;
  runtime::CloseToken connected_signal_;
  runtime::CloseToken closed_signal_;
  std::shared_ptr<AgentConn> agent_conn_;
  // The warnings about inbound datagrams that anyone can send: failed checks, unknown sources, undecodable STUN.
  runtime::trace::WarningLimiter inbound_warnings_{clock_};

  // A short lock over everything below; never held across a wait or a handler call.
  mutable std::mutex mutex_;
  Credentials credentials_;
  std::map<NetworkType, std::vector<CandidatePtr>> local_candidates_;
  std::map<NetworkType, std::vector<CandidatePtr>> remote_candidates_;
  std::vector<CandidatePairPtr> checklist_;
  CandidatePairPtr selected_pair_;
  runtime::Clock::TimePoint selected_last_received_{};
  runtime::Clock::TimePoint selected_last_sent_{};
  CandidatePairPtr nominated_pair_;
  runtime::Clock::TimePoint start_time_{};
  std::vector<BindingRequest> pending_requests_;
  // The controlled side's latest nomination of a pair whose own check had not succeeded yet: handled again when
  // that check succeeds, so that the peer learns at once instead of in its next cycle.
  struct EarlyNomination {
    CandidatePairPtr pair;
    stun::Message request;
  };
  std::optional<EarlyNomination> early_nomination_;
  struct SeenRequest {
    stun::TransactionId id;
    SocketAddress source;
    runtime::Clock::TimePoint at;
  };
  std::deque<SeenRequest> seen_requests_;  // oldest first
  std::size_t resolutions_in_flight_ = 0;
  DroppedCounts dropped_;
  bool started_ = false;
  bool closed_ = false;
  const boost::asio::any_io_executor executor_;
  // The agent's tasks (check loop, receive loops, candidate closing, pinhole sprays): the destructor aborts them.
  runtime::TaskSet tasks_;
  runtime::TaskHandle check_loop_;  // aborted by close()
  std::unique_ptr<runtime::Sender<Event>> events_;
  std::shared_ptr<Handlers> handlers_;
};

}  // namespace zv::ice
