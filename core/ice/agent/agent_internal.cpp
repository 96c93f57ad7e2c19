#include "core/ice/agent/agent_internal.hpp"

#include <algorithm>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_transport.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/ice/rand.hpp"
#include "core/net/non_routable.hpp"
#include "core/runtime/random.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

namespace trace = runtime::trace;

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr Duration kMaxCheckLoopInterval = 200ms;
constexpr std::size_t kReceiveBufferSize = 8192;

Duration since(runtime::Clock::TimePoint now, runtime::Clock::TimePoint then) {
  return now > then ? now - then : Duration::zero();
}

}  // namespace

Duration check_loop_interval(ConnectionState last_observed, const AgentTimings& timings) {
  Duration interval = kMaxCheckLoopInterval;
  auto shorten = [&](Duration candidate) {
    if (candidate > Duration::zero() && candidate < interval) interval = candidate;
  };
  switch (last_observed) {
    case ConnectionState::New:
    case ConnectionState::Checking: shorten(timings.check_interval); break;
    case ConnectionState::Connected:
    case ConnectionState::Disconnected: shorten(timings.keepalive_interval); break;
    default: break;
  }
  shorten(timings.disconnected_timeout);
  shorten(timings.failed_timeout);
  return interval;
}

ConnectionState liveness_verdict(Duration silence, const AgentTimings& timings) {
  const Duration total = timings.failed_timeout == Duration::zero()
                             ? Duration::zero()
                             : timings.failed_timeout + timings.disconnected_timeout;
  if (total != Duration::zero() && silence > total) return ConnectionState::Failed;
  if (timings.disconnected_timeout != Duration::zero() && silence > timings.disconnected_timeout) {
    return ConnectionState::Disconnected;
  }
  return ConnectionState::Connected;
}

struct AgentInternal::Event {
  struct PairChanged {
    CandidatePairPtr pair;
  };
  std::variant<ConnectionState, CandidatePtr, PairChanged> what;
};

struct AgentInternal::Handlers {
  std::mutex mutex;
  std::atomic<std::size_t> queued{0};  // events sent and not yet handled
  StateHandler on_state;
  CandidateHandler on_candidate;
  SelectedPairHandler on_selected_pair;
};

AgentInternal::AgentInternal(const boost::asio::any_io_executor& executor, std::shared_ptr<runtime::Clock> clock,
                             const AgentConfig& config)
    : clock_(std::move(clock)),
      timings_(resolve_timings(config)),
      tie_breaker_(random::u64()),
      lite_(config.lite),
      answer_upgrades_without_ack_(config.answer_upgrades_without_ack),
      created_at_(clock_->monotonic()),
      is_controlling_(config.is_controlling),
      executor_(executor),
      tasks_(executor),
      handlers_(std::make_shared<Handlers>()) {}

AgentInternal::~AgentInternal() = default;

std::shared_ptr<AgentInternal> AgentInternal::create(const boost::asio::any_io_executor& executor,
                                                     std::shared_ptr<runtime::Clock> clock,
                                                     const AgentConfig& config) {
  std::shared_ptr<AgentInternal> agent(new AgentInternal(executor, std::move(clock), config));
  auto [sender, receiver] = runtime::unbounded_channel<Event>();
  agent->agent_conn_ = std::make_shared<AgentConn>(agent);
  agent->events_ = std::make_unique<runtime::Sender<Event>>(std::move(sender));
  // The delivery task holds only the handlers, so an agent nobody closes is still released.
  runtime::spawn(executor, deliver_events(agent->handlers_, std::move(receiver)), "ice agent events");
  return agent;
}

std::string_view AgentInternal::name() const { return is_controlling() ? "controlling" : "controlled"; }

Credentials AgentInternal::credentials() const {
  std::lock_guard lock(mutex_);
  return credentials_;
}

void AgentInternal::on_connection_state_change(StateHandler handler) {
  std::lock_guard lock(handlers_->mutex);
  handlers_->on_state = std::move(handler);
}

void AgentInternal::on_candidate(CandidateHandler handler) {
  std::lock_guard lock(handlers_->mutex);
  handlers_->on_candidate = std::move(handler);
}

void AgentInternal::on_selected_candidate_pair_change(SelectedPairHandler handler) {
  std::lock_guard lock(handlers_->mutex);
  handlers_->on_selected_pair = std::move(handler);
}

Status AgentInternal::start_connectivity_checks(bool is_controlling, std::string remote_ufrag,
                                                std::string remote_pwd) {
  std::unique_lock lock(mutex_);
  if (started_ || closed_) return fail(ErrorKind::ErrMultipleStart);
  if (remote_ufrag.empty()) return fail(ErrorKind::ErrRemoteUfragEmpty);
  if (remote_pwd.empty()) return fail(ErrorKind::ErrRemotePwdEmpty);
  started_ = true;
  started_signal_.close();
  trace::debug(kAgentModule,
               fmt::format("Started agent: isControlling? {}, remoteUfrag: {}", is_controlling, remote_ufrag));
  credentials_.remote_ufrag = std::move(remote_ufrag);
  credentials_.remote_pwd = std::move(remote_pwd);
  is_controlling_.store(is_controlling);
  start_selector_locked();
  update_connection_state_locked(ConnectionState::Checking, lock);
  check_loop_ = tasks_.spawn(check_loop(weak_from_this()), "ice check loop");
  lock.unlock();
  request_connectivity_check();
  return {};
}

void AgentInternal::expect_role(bool controlling) {
  std::lock_guard lock(mutex_);
  if (started_) return;
  is_controlling_.store(controlling);
  for (const auto& pair : checklist_) pair->controlling.store(controlling);
}

void AgentInternal::update_connection_state(ConnectionState state) {
  std::unique_lock lock(mutex_);
  update_connection_state_locked(state, lock);
}

void AgentInternal::update_connection_state_locked(ConnectionState state, std::unique_lock<std::mutex>&) {
  if (connection_state_.load() == state || closed_) return;
  if (state == ConnectionState::Failed) delete_all_candidates_locked();
  trace::info(kAgentModule, fmt::format("[{}]: Setting new connection state: {}", name(), to_text(state)));
  connection_state_.store(state);
  // Queued under the lock so that the handler sees the moves in the order they happened.
  push_event(Event{state});
}

void AgentInternal::push_event(Event event) {
  if (!events_) return;
  // The last event, Closed, always goes: it tells the handler that nothing follows.
  const auto* state = std::get_if<ConnectionState>(&event.what);
  if (handlers_->queued.load() >= kMaxQueuedEvents && !(state && *state == ConnectionState::Closed)) {
    count_drop_locked(&DroppedCounts::events, "event", kMaxQueuedEvents);
    return;
  }
  handlers_->queued.fetch_add(1);
  events_->send(std::move(event));
}

void AgentInternal::count_drop_locked(std::uint64_t DroppedCounts::*kind, std::string_view what, std::size_t bound) {
  if ((dropped_.*kind)++ == 0) {
    trace::warn(kAgentModule, fmt::format("[{}]: dropping {}s beyond the bound of {}", name(), what, bound));
  }
}

DroppedCounts AgentInternal::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void AgentInternal::request_connectivity_check() { check_request_->notify_one(); }

void AgentInternal::set_selected_pair(CandidatePairPtr pair) {
  trace::emit(
      trace::Level::trace, kAgentModule,
      fmt::format("[{}]: Set selected candidate pair: {}", name(), pair ? "Some(" + pair->text() + ")" : "None"));
  std::unique_lock lock(mutex_);
  set_selected_pair_locked(std::move(pair), lock);
}

bool AgentInternal::select_pair_if_none(CandidatePairPtr pair) {
  std::unique_lock lock(mutex_);
  if (selected_pair_) return false;
  trace::emit(trace::Level::trace, kAgentModule,
              fmt::format("[{}]: Set selected candidate pair: Some({})", name(), pair->text()));
  set_selected_pair_locked(std::move(pair), lock);
  return true;
}

void AgentInternal::set_selected_pair_locked(CandidatePairPtr pair, std::unique_lock<std::mutex>& lock) {
  if (!pair) {
    selected_pair_.reset();
    return;
  }
  pair->nominated.store(true);
  selected_pair_ = std::move(pair);
  selected_last_received_ = clock_->monotonic();
  selected_last_sent_ = selected_last_received_;
  update_connection_state_locked(ConnectionState::Connected, lock);
  connected_signal_.close();
  push_event(Event{Event::PairChanged{selected_pair_}});
}

CandidatePairPtr AgentInternal::selected_pair() const {
  std::lock_guard lock(mutex_);
  return selected_pair_;
}

void AgentInternal::note_received(const Candidate& remote) {
  std::lock_guard lock(mutex_);
  if (selected_pair_ && selected_pair_->remote.get() == &remote) selected_last_received_ = clock_->monotonic();
}

void AgentInternal::note_sent(const Candidate& local) {
  std::lock_guard lock(mutex_);
  if (selected_pair_ && selected_pair_->local.get() == &local) selected_last_sent_ = clock_->monotonic();
}

bool AgentInternal::validate_selected_pair() {
  std::unique_lock lock(mutex_);
  if (!selected_pair_) return false;
  const Duration silence = since(clock_->monotonic(), selected_last_received_);
  update_connection_state_locked(liveness_verdict(silence, timings_), lock);
  return true;
}

void AgentInternal::notify_candidate(CandidatePtr candidate) {
  std::lock_guard lock(mutex_);
  push_event(Event{std::move(candidate)});
}

bool AgentInternal::has_candidate_handler() const {
  std::lock_guard lock(handlers_->mutex);
  return static_cast<bool>(handlers_->on_candidate);
}

bool AgentInternal::begin_gathering() {
  GatheringState expected = GatheringState::New;
  return gathering_state_.compare_exchange_strong(expected, GatheringState::Gathering);
}

void AgentInternal::set_gathering_state(GatheringState state) { gathering_state_.store(state); }

namespace {

bool holds_equal(const std::vector<CandidatePtr>& list, const Candidate& candidate) {
  return std::ranges::any_of(list, [&](const CandidatePtr& c) { return c->equal(candidate); });
}

// The peer-reflexive candidate a check taught at the transport address the peer now signals: the peer's check
// came before its candidate (RFC 8445 section 7.2.5.3.1).
CandidatePtr learned_at(const std::vector<CandidatePtr>& list, const Candidate& signalled) {
  if (signalled.candidate_type() == CandidateType::PeerReflexive) return nullptr;
  const auto found = std::ranges::find_if(list, [&](const CandidatePtr& c) {
    return c->candidate_type() == CandidateType::PeerReflexive && c->is_at(signalled.addr());
  });
  return found == list.end() ? nullptr : *found;
}

template <class Pick>
CandidatePairPtr best_pair(const std::vector<CandidatePairPtr>& checklist, Pick qualifies) {
  CandidatePairPtr best;
  for (const auto& pair : checklist) {
    if (qualifies(pair->state.load()) && (!best || pair->priority() > best->priority())) best = pair;
  }
  return best;
}

}  // namespace

void AgentInternal::add_candidate(CandidatePtr candidate) {
  {
    std::lock_guard lock(mutex_);
    auto& list = local_candidates_[candidate->network_type()];
    // A closed agent reads no socket any more: one it is handed now (a gathering that ran on) is closed at once.
    if (closed_ || holds_equal(list, *candidate)) {
      close_candidates_later({std::move(candidate)});
      return;
    }
    start_receive_loop(candidate);
    list.push_back(candidate);
    for (const auto& remote : remote_candidates_[candidate->network_type()]) add_pair_locked(candidate, remote);
    push_event(Event{candidate});
  }
  request_connectivity_check();
}

void AgentInternal::add_remote_candidate(CandidatePtr candidate) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    auto& list = remote_candidates_[candidate->network_type()];
    if (holds_equal(list, *candidate)) return;
    if (const auto learned = learned_at(list, *candidate)) {
      // Its pairs stay, with what their checks found; the next cycle judges them by the signalled type.
      learned->take_signalled(*candidate);
    } else if (remote_candidate_count_locked() + resolutions_in_flight_ >= kMaxRemoteCandidates) {
      count_drop_locked(&DroppedCounts::remote_candidates, "remote candidate", kMaxRemoteCandidates);
      return;
    } else {
      list.push_back(candidate);
      for (const auto& local : local_candidates_[candidate->network_type()]) add_pair_locked(local, candidate);
    }
  }
  request_connectivity_check();
}

bool AgentInternal::begin_remote_resolution() {
  std::lock_guard lock(mutex_);
  if (remote_candidate_count_locked() + resolutions_in_flight_ >= kMaxRemoteCandidates) {
    count_drop_locked(&DroppedCounts::remote_candidates, "remote candidate", kMaxRemoteCandidates);
    return false;
  }
  ++resolutions_in_flight_;
  return true;
}

void AgentInternal::end_remote_resolution() {
  std::lock_guard lock(mutex_);
  --resolutions_in_flight_;
}

std::size_t AgentInternal::remote_candidate_count_locked() const {
  std::size_t count = 0;
  for (const auto& [type, list] : remote_candidates_) count += list.size();
  return count;
}

void AgentInternal::add_pair(const CandidatePtr& local, const CandidatePtr& remote) {
  std::lock_guard lock(mutex_);
  add_pair_locked(local, remote);
}

void AgentInternal::add_pair_locked(const CandidatePtr& local, const CandidatePtr& remote) {
  if (local->candidate_type() == CandidateType::Relay && !net::is_non_routable_peer_ip(local->addr().ip) &&
      net::is_non_routable_peer_ip(remote->addr().ip)) {
    return;
  }
  if (checklist_.size() >= kMaxCandidatePairs) {
    count_drop_locked(&DroppedCounts::pairs, "candidate pair", kMaxCandidatePairs);
    return;
  }
  checklist_.push_back(std::make_shared<CandidatePair>(local, remote, is_controlling()));
}

CandidatePtr AgentInternal::find_remote_candidate(NetworkType type, const SocketAddress& address) const {
  std::lock_guard lock(mutex_);
  const auto list = remote_candidates_.find(type);
  if (list == remote_candidates_.end()) return nullptr;
  for (const auto& candidate : list->second) {
    if (candidate->is_at(address)) return candidate;
  }
  return nullptr;
}

std::vector<CandidatePairPtr> AgentInternal::checklist() const {
  std::lock_guard lock(mutex_);
  return checklist_;
}

CandidatePairPtr AgentInternal::best_valid_pair() const {
  std::lock_guard lock(mutex_);
  return best_pair(checklist_, [](CandidatePairState s) { return s == CandidatePairState::Succeeded; });
}

CandidatePairPtr AgentInternal::best_available_pair() const {
  std::lock_guard lock(mutex_);
  return best_pair(checklist_, [](CandidatePairState s) { return s != CandidatePairState::Failed; });
}

namespace {

std::vector<CandidatePtr> flatten(const std::map<NetworkType, std::vector<CandidatePtr>>& table) {
  std::vector<CandidatePtr> all;
  for (const auto& [type, list] : table) all.insert(all.end(), list.begin(), list.end());
  return all;
}

}  // namespace

std::vector<CandidatePtr> AgentInternal::local_candidates() const {
  std::lock_guard lock(mutex_);
  return flatten(local_candidates_);
}

std::vector<CandidatePtr> AgentInternal::remote_candidates() const {
  std::lock_guard lock(mutex_);
  return flatten(remote_candidates_);
}

void AgentInternal::delete_all_candidates() {
  std::lock_guard lock(mutex_);
  delete_all_candidates_locked();
}

void AgentInternal::delete_all_candidates_locked() {
  close_candidates_later(flatten(local_candidates_));
  local_candidates_.clear();
  remote_candidates_.clear();
}

void AgentInternal::close_candidates_later(std::vector<CandidatePtr> candidates) {
  if (candidates.empty() || !executor_) return;
  auto close_all = [](std::vector<CandidatePtr> list) -> boost::asio::awaitable<void> {
    for (const auto& candidate : list) co_await close_socket(*candidate);
  };
  tasks_.spawn(close_all(std::move(candidates)), "ice close candidates");
}

void AgentInternal::start_receive_loop(const CandidatePtr& candidate) {
  if (!candidate->conn()) {
    trace::error(kAgentModule, fmt::format("[{}]: Can't start due to conn is_none", name()));
    return;
  }
  candidate->socket()->set_receiving();
  tasks_.spawn(receive_loop(weak_from_this(), candidate, started_signal_), "ice receive loop");
}

boost::asio::awaitable<void> AgentInternal::receive_loop(std::weak_ptr<AgentInternal> agent, CandidatePtr candidate,
                                                         runtime::CloseToken started) {
  const runtime::CloseToken closed = candidate->socket()->close_signal();
  co_await (started.wait() || closed.wait());
  // The close signal ends the whole loop, not each receive: a wait cancelled per datagram costs an exception.
  if (!closed.is_closed()) co_await (read_until_failure(std::move(agent), candidate) || closed.wait());
  // A socket that failed (a relay whose server connection ended, say) leaves a candidate that cannot send either.
  co_await candidate->socket()->close();
  (void)co_await candidate->conn()->close();
}

boost::asio::awaitable<void> AgentInternal::read_until_failure(std::weak_ptr<AgentInternal> agent,
                                                               CandidatePtr candidate) {
  const auto local_addr = candidate->addr();
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  for (std::size_t in_a_row = 1;; ++in_a_row) {
    const auto received = co_await candidate->conn()->recv_from(buffer);
    if (!received) co_return;
    {
      auto self = agent.lock();
      if (!self) co_return;
      co_await self->handle_inbound_datagram(candidate, std::span(buffer.data(), received->size), received->from,
                                             local_addr);
    }
    // A socket that always has more would otherwise keep the reader above and the agent's timers waiting.
    if (in_a_row % kReceiveBurst == 0) {
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    }
  }
}

Status AgentInternal::restart(std::string ufrag, std::string pwd) {
  if (ufrag.empty()) ufrag = generate_ufrag();
  if (pwd.empty()) pwd = generate_pwd();
  if (ufrag.size() < 3) return fail(ErrorKind::ErrLocalUfragInsufficientBits);
  if (pwd.size() < 16) return fail(ErrorKind::ErrLocalPwdInsufficientBits);
  // One step, so that a gathering run cannot begin between the test and the reset.
  GatheringState gathering = gathering_state_.load();
  do {
    if (gathering == GatheringState::Gathering) return fail(ErrorKind::ErrRestartWhenGathering);
  } while (!gathering_state_.compare_exchange_weak(gathering, GatheringState::New));

  std::unique_lock lock(mutex_);
  if (closed_) return fail(ErrorKind::ErrClosed);
  credentials_ = Credentials{std::move(ufrag), std::move(pwd), "", ""};
  checklist_.clear();
  selected_pair_.reset();
  pending_requests_.clear();
  early_nomination_.reset();
  start_selector_locked();
  delete_all_candidates_locked();
  if (connection_state_.load() != ConnectionState::New) update_connection_state_locked(ConnectionState::Checking, lock);
  return {};
}

Status AgentInternal::close() {
  std::unique_lock lock(mutex_);
  if (closed_) return fail(ErrorKind::ErrClosed);
  delete_all_candidates_locked();
  checklist_.clear();
  update_connection_state_locked(ConnectionState::Closed, lock);
  closed_ = true;
  closed_signal_.close();
  agent_conn_->close_by_agent();
  check_loop_.abort();
  // The delivery task drains what is queued, the Closed state included, and ends.
  events_.reset();
  return {};
}

// Runs from the start of checks until close() or the agent's end. Between cycles it holds only what it waits on.
boost::asio::awaitable<void> AgentInternal::check_loop(std::weak_ptr<AgentInternal> agent) {
  std::shared_ptr<runtime::Clock> clock;
  std::shared_ptr<runtime::Notify> requests;
  AgentTimings timings;
  if (const auto self = agent.lock()) {
    clock = self->clock_;
    requests = self->check_request_;
    timings = self->timings_;
  } else {
    co_return;
  }
  ConnectionState last_observed = ConnectionState::Unspecified;
  runtime::Clock::TimePoint checking_start = clock->monotonic();
  for (;;) {
    co_await (clock->sleep_for(check_loop_interval(last_observed, timings)) || requests->wait());
    const auto self = agent.lock();
    if (!self || self->is_closed()) co_return;
    co_await self->contact_candidates(last_observed, checking_start);
  }
}

bool AgentInternal::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

boost::asio::awaitable<void> AgentInternal::contact_candidates(ConnectionState& last_observed,
                                                              runtime::Clock::TimePoint& checking_start) {
  const ConnectionState state = connection_state();
  const auto now = clock_->monotonic();
  if (state == ConnectionState::Checking && last_observed != ConnectionState::Checking) checking_start = now;
  if (state == ConnectionState::Checking &&
      since(now, checking_start) > timings_.failed_timeout + timings_.disconnected_timeout) {
    update_connection_state(ConnectionState::Failed);
  } else if (state != ConnectionState::Failed) {
    co_await contact_candidates_of_role();
  }
  last_observed = connection_state();
}

boost::asio::awaitable<void> AgentInternal::deliver_events(std::shared_ptr<Handlers> handlers,
                                                           runtime::Receiver<Event> events) {
  while (auto event = co_await events.recv()) {
    handlers->queued.fetch_sub(1);
    std::unique_lock lock(handlers->mutex);
    if (auto* state = std::get_if<ConnectionState>(&event->what)) {
      auto handler = handlers->on_state;
      lock.unlock();
      if (handler) handler(*state);
    } else if (auto* candidate = std::get_if<CandidatePtr>(&event->what)) {
      auto handler = handlers->on_candidate;
      lock.unlock();
      if (handler) handler(*candidate);
    } else {
      auto handler = handlers->on_selected_pair;
      lock.unlock();
      const auto& pair = std::get<Event::PairChanged>(event->what).pair;
      if (handler) handler(pair->local, pair->remote);
    }
  }
}

}  // namespace zv::ice
