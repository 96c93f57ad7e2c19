#include "core/turn/client/relay_conn.hpp"

#include <algorithm>

#include "core/net/non_routable.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/integrity.hpp"
#include "core/turn/proto/attributes.hpp"
#include "core/turn/proto/chandata.hpp"

namespace zv::turn::client {
namespace {

namespace asio = boost::asio;
namespace trace = runtime::trace;
using runtime::Clock;

constexpr std::string_view kModule = "turn::client::relay_conn";
constexpr int kMaxAttempts = 3;
constexpr auto kBindingRefreshAge = std::chrono::seconds(300);
constexpr auto kMinRefreshInterval = std::chrono::seconds(1);
constexpr auto kMaxRefreshInterval = std::chrono::minutes(30);
// How soon a failed allocation refresh is tried again (never later than the regular interval).
constexpr auto kRefreshRetry = std::chrono::seconds(5);

stun::MessageType request_of(stun::Method method) { return {method, stun::MessageClass::Request}; }

// An answer refused by the server: the error and the code it carried, when it carried one.
struct Refusal {
  Error error;
  std::optional<std::uint16_t> code;
};
using Answer = std::expected<void, Refusal>;

std::unexpected<Refusal> refuse(Error error, std::optional<std::uint16_t> code = std::nullopt) {
  return std::unexpected(Refusal{std::move(error), code});
}

Error coded_error(const stun::Message& response, const stun::ErrorCode& code) {
  return Error::other(response.type().text() + " (error " + code.text() + ")");
}

// The outcome of a send for a permission that needs no request: none while it is Idle.
std::optional<Status> settled(const Permission& permission, const net::SocketAddr& peer) {
  switch (permission.state()) {
    case PermState::Permitted: return Status{};
    case PermState::Forbidden:
      return fail(Error::other("TURN permission forbidden (cached 403) for " + peer.ip.to_string()));
    case PermState::Idle: return std::nullopt;
  }
  return std::nullopt;
}

// XOR-PEER-ADDRESS for each peer, in order: a setter for Message::build.
struct PeerAddresses {
  const std::vector<net::SocketAddr>& peers;
  stun::Status add_to(stun::Message& message) const {
    for (const auto& peer : peers) {
      if (auto added = proto::PeerAddress{peer}.add_to(message); !added) return added;
    }
    return {};
  }
};

bool ends_refreshing(const Error& error) {
  return error.is(ErrorKind::ErrAlreadyClosed) || error.is(ErrorKind::ErrTransactionClosed);
}

}  // namespace

Clock::Duration refresh_interval(std::chrono::milliseconds lifetime) {
  return std::clamp<Clock::Duration>(lifetime / 2, kMinRefreshInterval, kMaxRefreshInterval);
}

// The state shared by the connection, its timers and its bind tasks.
class RelayConnInternal final : public PeriodicTimerHandler, public std::enable_shared_from_this<RelayConnInternal> {
 public:
  RelayConnInternal(std::shared_ptr<RelayConnObserver> obs, const RelayConnConfig& config)
      : binds_(obs->executor()),
        integrity_(config.integrity),
        relayed_addr_(config.relayed_addr),
        obs_(std::move(obs)),
        binding_mgr_(config.binding_mgr),
        nonce_(config.nonce),
        lifetime_(config.lifetime),
        alloc_interval_(refresh_interval(config.lifetime)),
        perms_interval_(config.permission_refresh) {}

  asio::awaitable<Clock::Duration> on_timeout(TimerIdRefresh id) override;
  bool stopped() const override { return stopped_.load(std::memory_order_relaxed); }
  void stop() { stopped_.store(true, std::memory_order_relaxed); }

  // Ends the bind tasks (and so everything they hold) and refreshes no more.
  void end_tasks() {
    stop();
    binds_.abort_all();
  }

  asio::awaitable<Result<std::size_t>> send_to(std::span<const std::uint8_t> bytes, net::SocketAddr peer);
  asio::awaitable<Status> refresh_allocation(std::chrono::milliseconds lifetime, bool dont_wait);
  // Refresh with lifetime 0, asked again once with the new nonce after a 438.
  asio::awaitable<Status> release();

  std::chrono::milliseconds lifetime() const {
    std::lock_guard lock(mutex_);
    return lifetime_;
  }
  Clock::Duration alloc_interval() const { return alloc_interval_; }

 private:
  stun::Nonce nonce() const {
    std::lock_guard lock(mutex_);
    return nonce_;
  }
  void update_nonce(const stun::Message& response);

  asio::awaitable<Status> ensure_permission(const net::SocketAddr& peer);
  asio::awaitable<Answer> create_permissions(const std::vector<net::SocketAddr>& peers);
  asio::awaitable<Status> bind(net::SocketAddr peer, std::uint16_t number);
  static asio::awaitable<void> run_bind(std::shared_ptr<RelayConnInternal> self, net::SocketAddr peer,
                                        std::uint16_t number, bool refresh);
  template <class... Attrs>
  Result<stun::Message> build(stun::Method method, const Attrs&... attrs) const;
  asio::awaitable<Result<std::size_t>> write(std::span<const std::span<const std::uint8_t>> parts);

  asio::awaitable<Status> refresh_permissions();

  runtime::TaskSet binds_;
  const stun::MessageIntegrity integrity_;
  const net::SocketAddr relayed_addr_;
  const std::shared_ptr<RelayConnObserver> obs_;
  const std::shared_ptr<BindingManager> binding_mgr_;
  PermissionMap perm_map_;
  mutable std::mutex mutex_;  // nonce_ and lifetime_
  stun::Nonce nonce_;
  std::chrono::milliseconds lifetime_;
  std::atomic<Clock::Duration> alloc_interval_;
  const Clock::Duration perms_interval_;
  std::atomic<bool> stopped_{false};
};

template <class... Attrs>
Result<stun::Message> RelayConnInternal::build(stun::Method method, const Attrs&... attrs) const {
  auto message = stun::Message::build(request_of(method), stun::new_transaction_id(), attrs..., obs_->username(),
                                      obs_->realm(), nonce(), integrity_, stun::Fingerprint{});
  if (!message) return fail(Error::stun(message.error()));
  return std::move(*message);
}

asio::awaitable<Result<std::size_t>> RelayConnInternal::write(std::span<const std::span<const std::uint8_t>> parts) {
  co_return co_await obs_->write_to(parts, obs_->turn_server_addr());
}

void RelayConnInternal::update_nonce(const stun::Message& response) {
  auto nonce = stun::Nonce::get_from(response);
  if (!nonce) {
    trace::warn(kModule, "refresh allocation: 438 but no nonce.");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    nonce_ = std::move(*nonce);
  }
  trace::debug(kModule, "refresh allocation: 438, got new nonce.");
}

// The answer to one authenticated request, after the transaction: its own failures as TURN errors.
asio::awaitable<Result<TransactionResult>> await_answer(RelayConnObserver& obs, const stun::Message& request,
                                                        const stun::MessageIntegrity& integrity, bool dont_wait) {
  auto result = co_await obs.perform_transaction(request, obs.turn_server_addr(), dont_wait, integrity);
  if (!result) co_return fail(result.error());
  if (result->error) co_return fail(*result->error);
  co_return std::move(*result);
}

asio::awaitable<Answer> RelayConnInternal::create_permissions(const std::vector<net::SocketAddr>& peers) {
  auto request = build(proto::kMethodCreatePermission, PeerAddresses{peers});
  if (!request) co_return refuse(request.error());
  trace::debug(kModule, "UDPConn.createPermissions call start_transaction");
  auto result = co_await await_answer(*obs_, *request, integrity_, false);
  if (!result) co_return refuse(result.error());
  const stun::Message& response = result->message;
  if (response.type().cls != stun::MessageClass::ErrorResponse) co_return Answer{};
  auto code = stun::ErrorCode::get_from(response);
  if (!code) co_return refuse(Error::other(response.type().text()));
  if (code->code == stun::kCodeStaleNonce) {
    update_nonce(response);
    co_return refuse(ErrorKind::ErrTryAgain, code->code);
  }
  co_return refuse(coded_error(response, *code), code->code);
}

asio::awaitable<Status> RelayConnInternal::ensure_permission(const net::SocketAddr& peer) {
  auto permission = perm_map_.find_or_create(peer);
  for (int attempt = 1;; ++attempt) {
    if (auto done = settled(*permission, peer)) co_return *done;
    auto guard = co_await permission->lock.lock();
    if (auto done = settled(*permission, peer)) co_return *done;
    const std::vector<net::SocketAddr> peers(1, peer);
    auto answer = co_await create_permissions(peers);
    if (answer) {
      permission->set_state(PermState::Permitted);
      co_return Status{};
    }
    const Refusal& refusal = answer.error();
    if (refusal.code == proto::kCodeForbidden) {
      permission->set_state(PermState::Forbidden);
    } else if (!refusal.error.is(ErrorKind::ErrTryAgain)) {
      perm_map_.remove(peer);
    }
    if (!refusal.error.is(ErrorKind::ErrTryAgain) || attempt >= kMaxAttempts) co_return fail(refusal.error);
  }
}

asio::awaitable<Status> RelayConnInternal::bind(net::SocketAddr peer, std::uint16_t number) {
  for (int attempt = 1;; ++attempt) {
    auto request = build(proto::kMethodChannelBind, proto::PeerAddress{peer}, proto::ChannelNumber{number});
    if (!request) co_return fail(request.error());
    trace::debug(kModule, "UDPConn.bind call start_transaction");
    auto result = co_await await_answer(*obs_, *request, integrity_, false);
    if (!result) co_return fail(result.error());
    const stun::Message& response = result->message;
    const stun::MessageType ok{proto::kMethodChannelBind, stun::MessageClass::SuccessResponse};
    if (response.type() == ok) break;
    auto code = stun::ErrorCode::get_from(response);
    // A stale nonce is no refusal of the binding: take the new one and ask again.
    if (response.type().cls == stun::MessageClass::ErrorResponse && code && code->code == stun::kCodeStaleNonce &&
        attempt < kMaxAttempts) {
      update_nonce(response);
      continue;
    }
    co_return fail(ErrorKind::ErrUnexpectedResponse);
  }
  trace::debug(kModule, "channel binding successful", {{"peer", net::addr_text(peer)}, {"number", number}});
  co_return Status{};
}

asio::awaitable<void> RelayConnInternal::run_bind(std::shared_ptr<RelayConnInternal> self, net::SocketAddr peer,
                                                  std::uint16_t number, bool refresh) {
  auto bound = co_await self->bind(peer, number);
  BindingManager& bindings = *self->binding_mgr_;
  if (bound) {
    bindings.update(peer, BindingState::Ready, refresh ? std::optional(self->obs_->clock()->monotonic()) : std::nullopt);
    co_return;
  }
  if (!bindings.find_by_addr(peer)) co_return;
  if (bound.error().is(ErrorKind::ErrUnexpectedResponse)) {
    bindings.update(peer, BindingState::Failed);
  } else {
    bindings.delete_by_addr(peer);
  }
  trace::warn(kModule, refresh ? "bind() for refresh failed" : "bind() failed", {{"error", bound.error().text()}});
}

asio::awaitable<Result<std::size_t>> RelayConnInternal::send_to(std::span<const std::uint8_t> bytes,
                                                                net::SocketAddr peer) {
  if (!net::is_non_routable_peer_ip(relayed_addr_.ip) && net::is_non_routable_peer_ip(peer.ip)) {
    co_return fail(Error::other("TURN permission skipped for non-routable peer " + peer.ip.to_string()));
  }
  if (auto permitted = co_await ensure_permission(peer); !permitted) co_return fail(permitted.error());

  const auto now = obs_->clock()->monotonic();
  auto binding = binding_mgr_->find_by_addr(peer);
  if (!binding) binding = binding_mgr_->create(peer, now);
  bool channel = false;
  if (binding) {
    switch (binding->st) {
      case BindingState::Idle:
        binding_mgr_->update(peer, BindingState::Request);
        binds_.spawn(run_bind(shared_from_this(), peer, binding->number, false), "turn-bind");
        break;
      case BindingState::Ready:
        channel = true;
        if (now > binding->refreshed_at && now - binding->refreshed_at > kBindingRefreshAge) {
          binding_mgr_->update(peer, BindingState::Refresh);
          binds_.spawn(run_bind(shared_from_this(), peer, binding->number, true), "turn-bind");
        }
        break;
      case BindingState::Refresh: channel = true; break;
      case BindingState::Request:
      case BindingState::Failed: break;
    }
  }

  if (channel) {
    // The payload goes out from where the caller holds it, between the frame's header and its padding.
    const auto header = proto::ChannelData::header(binding->number, bytes.size());
    const std::span<const std::uint8_t> frame[] = {header, bytes, proto::ChannelData::padding(bytes.size())};
    co_return co_await write(frame);
  }
  auto indication = stun::Message::build(stun::MessageType{proto::kMethodSend, stun::MessageClass::Indication},
                                         stun::new_transaction_id(),
                                         proto::Data{std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                                         proto::PeerAddress{peer}, stun::Fingerprint{});
  if (!indication) co_return fail(Error::stun(indication.error()));
  const std::span<const std::uint8_t> message[] = {indication->raw()};
  co_return co_await write(message);
}

asio::awaitable<Status> RelayConnInternal::refresh_allocation(std::chrono::milliseconds lifetime, bool dont_wait) {
  auto request = build(proto::kMethodRefresh, proto::Lifetime{lifetime});
  if (!request) co_return fail(request.error());
  trace::debug(kModule, "send refresh request", {{"dont_wait", dont_wait}});
  auto result = co_await await_answer(*obs_, *request, integrity_, dont_wait);
  if (!result) co_return fail(result.error());
  if (dont_wait) {
    trace::debug(kModule, "refresh request sent");
    co_return Status{};
  }
  const stun::Message& response = result->message;
  if (response.type().cls == stun::MessageClass::ErrorResponse) {
    auto code = stun::ErrorCode::get_from(response);
    if (!code) co_return fail(Error::other(response.type().text()));
    if (code->code == stun::kCodeStaleNonce) {
      update_nonce(response);
      co_return fail(ErrorKind::ErrTryAgain);
    }
    if (code->code == stun::kCodeUnauthenticated || code->code == proto::kCodeAllocationMismatch) stop();
    co_return fail(coded_error(response, *code));
  }
  auto granted = proto::Lifetime::get_from(response);
  if (!granted) co_return fail(Error::stun(granted.error()));
  {
    std::lock_guard lock(mutex_);
    lifetime_ = granted->duration;
  }
  alloc_interval_ = refresh_interval(granted->duration);
  trace::debug(kModule, "updated lifetime",
               {{"seconds", std::chrono::duration_cast<std::chrono::seconds>(granted->duration).count()}});
  co_return Status{};
}

asio::awaitable<Status> RelayConnInternal::release() {
  auto released = co_await refresh_allocation(std::chrono::milliseconds(0), false);
  // A 438 left the new nonce behind: without a second try the allocation would hold the user's quota until it
  // expires.
  if (!released && released.error().is(ErrorKind::ErrTryAgain)) {
    released = co_await refresh_allocation(std::chrono::milliseconds(0), false);
  }
  co_return released;
}

asio::awaitable<Status> RelayConnInternal::refresh_permissions() {
  Status outcome;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const auto peers = perm_map_.addrs();
    if (peers.empty()) {
      trace::debug(kModule, "no permission to refresh");
      co_return Status{};
    }
    auto answer = co_await create_permissions(peers);
    if (answer) {
      trace::debug(kModule, "refresh permissions successful");
      co_return Status{};
    }
    outcome = fail(answer.error().error);
    if (!answer.error().error.is(ErrorKind::ErrTryAgain)) {
      trace::error(kModule, "fail to refresh permissions", {{"error", answer.error().error.text()}});
      // The server may have dropped them: the next send to each asks again.
      for (const auto& peer : peers) {
        if (auto permission = perm_map_.find(peer)) permission->set_state(PermState::Idle);
      }
      break;
    }
  }
  co_return outcome;
}

asio::awaitable<Clock::Duration> RelayConnInternal::on_timeout(TimerIdRefresh id) {
  if (stopped()) co_return id == TimerIdRefresh::Alloc ? alloc_interval_.load() : perms_interval_;
  trace::debug(kModule, "refresh timer expired", {{"id", std::string(timer_id_text(id))}});
  Status outcome;
  std::string_view what;
  if (id == TimerIdRefresh::Alloc) {
    what = "refresh allocation failed";
    const auto lifetime = this->lifetime();
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
      outcome = co_await refresh_allocation(lifetime, false);
      if (outcome || !outcome.error().is(ErrorKind::ErrTryAgain)) break;
    }
  } else {
    what = "refresh permissions failed";
    outcome = co_await refresh_permissions();
  }
  const Clock::Duration regular = id == TimerIdRefresh::Alloc ? alloc_interval_.load() : perms_interval_;
  if (outcome) co_return regular;
  if (ends_refreshing(outcome.error())) stop();
  trace::warn(kModule, what, {{"error", outcome.error().text()}});
  co_return id == TimerIdRefresh::Alloc ? std::min<Clock::Duration>(regular, kRefreshRetry) : regular;
}

std::shared_ptr<RelayConn> RelayConn::create(std::shared_ptr<RelayConnObserver> obs, RelayConnConfig config) {
  auto executor = obs->executor();
  auto clock = obs->clock();
  auto internal = std::make_shared<RelayConnInternal>(obs, config);
  std::shared_ptr<RelayConn> conn(new RelayConn());
  conn->refresh_alloc_timer_ =
      std::make_unique<PeriodicTimer>(TimerIdRefresh::Alloc, internal->alloc_interval(), executor, clock);
  conn->refresh_perms_timer_ =
      std::make_unique<PeriodicTimer>(TimerIdRefresh::Perms, config.permission_refresh, executor, clock);
  conn->relayed_addr_ = config.relayed_addr;
  conn->read_lock_ = std::make_shared<runtime::AsyncMutex>();
  conn->read_ch_rx_ = std::make_shared<runtime::Receiver<InboundData>>(std::move(config.read_ch_rx));
  conn->relay_conn_ = internal;
  if (conn->refresh_alloc_timer_->start(internal)) trace::debug(kModule, "refresh_alloc_timer started");
  if (conn->refresh_perms_timer_->start(internal)) trace::debug(kModule, "refresh_perms_timer started");
  return conn;
}

RelayConn::~RelayConn() { stop_refreshing(); }

void RelayConn::stop_refreshing() {
  refresh_alloc_timer_->stop();
  refresh_perms_timer_->stop();
  relay_conn_->end_tasks();
}

namespace {
std::unexpected<net::IoError> not_applicable() {
  return std::unexpected(net::IoError{net::IoErrorKind::Other, "Not applicable"});
}
}  // namespace

asio::awaitable<net::IoResult<void>> RelayConn::connect(net::SocketAddr) { co_return not_applicable(); }
asio::awaitable<net::IoResult<std::size_t>> RelayConn::recv(std::span<std::uint8_t>) { co_return not_applicable(); }
asio::awaitable<net::IoResult<std::size_t>> RelayConn::send(std::span<const std::uint8_t>) {
  co_return not_applicable();
}

asio::awaitable<net::IoResult<net::Received>> RelayConn::recv_from(std::span<std::uint8_t> buffer) {
  auto lock = read_lock_;
  auto rx = read_ch_rx_;
  // A datagram already queued is taken without suspending: a wait resumes through the executor, which costs more
  // than handling the datagram.
  std::optional<InboundData> item;
  if (auto held = lock->try_lock()) item = rx->try_recv();
  if (!item) {
    auto guard = co_await lock->lock();
    item = co_await rx->recv();
  }
  if (!item) {
    co_return std::unexpected(
        net::IoError{net::IoErrorKind::ConnectionAborted, Error(ErrorKind::ErrAlreadyClosed).text()});
  }
  if (item->data.size() > buffer.size()) {
    co_return std::unexpected(net::IoError{net::IoErrorKind::InvalidInput, Error(ErrorKind::ErrShortBuffer).text()});
  }
  std::ranges::copy(item->data, buffer.begin());
  co_return net::Received{item->data.size(), item->from};
}

asio::awaitable<net::IoResult<std::size_t>> RelayConn::send_to(std::span<const std::uint8_t> bytes,
                                                               net::SocketAddr peer) {
  auto internal = relay_conn_;
  auto sent = co_await internal->send_to(bytes, peer);
  if (!sent) co_return std::unexpected(to_io_error(sent.error()));
  co_return *sent;
}

net::IoResult<net::SocketAddr> RelayConn::local_addr() const { return relayed_addr_; }

asio::awaitable<net::IoResult<void>> RelayConn::close() {
  stop_refreshing();
  auto internal = relay_conn_;
  if (auto released = co_await internal->release(); !released) {
    trace::debug(kModule, "releasing the allocation failed", {{"error", released.error().text()}});
  }
  co_return net::IoResult<void>{};
}

std::chrono::milliseconds RelayConn::lifetime() const { return relay_conn_->lifetime(); }
bool RelayConn::stopped() const { return relay_conn_->stopped(); }

}  // namespace zv::turn::client
