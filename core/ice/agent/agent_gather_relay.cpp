#include "core/ice/agent/agent_gather_relay.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/util/resolve.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/trace.hpp"
#include "core/turn/client/client.hpp"
#include "core/turn/client/owned_relay_conn.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
namespace trace = runtime::trace;
using namespace asio::experimental::awaitable_operators;
using runtime::Clock;
using turn::client::Client;
using turn::client::RelayConn;


// The local side of an attempt: the connection the TURN client runs over, and its local address.
struct Transport {
  std::shared_ptr<net::DatagramConn> conn;
  net::SocketAddr local;
  std::string server_text;
};

class Attempt {
 public:
  Attempt(std::shared_ptr<const GatherParams> p, Url url, RelayTransport transport, std::shared_ptr<RelayRace> race)
      : p_(std::move(p)),
        url_(std::move(url)),
        transport_(transport),
        race_(std::move(race)),
        role_(p_->internal->name()),
        clock_(p_->internal->clock()) {}

  asio::awaitable<void> run();

 private:
  asio::awaitable<std::optional<Transport>> open_udp();
  asio::awaitable<std::optional<Transport>> open_stream();
  asio::awaitable<std::optional<std::shared_ptr<Client>>> create_client(const Transport& local);
  asio::awaitable<void> win(std::shared_ptr<RelayConn> relay, std::shared_ptr<Client> client, Transport local);

  void failed(const std::string& text) {
    race_->report_attempt_failure(transport_);
    gather_warn(text);
  }

  const std::shared_ptr<const GatherParams> p_;
  const Url url_;
  const RelayTransport transport_;
  const std::shared_ptr<RelayRace> race_;
  const std::string role_;
  const std::shared_ptr<Clock> clock_;
};

asio::awaitable<std::optional<Transport>> Attempt::open_udp() {
  Transport out;
  net::SocketAddr bind_at{asio::ip::address_v4::any(), 0};
  auto resolved = co_await util::resolve_host(p_->internal->executor(), clock_, url_.host, url_.port,
                                              RELAY_UDP_RESOLVE_TIMEOUT);
  if (resolved && !resolved->empty()) {
    const net::SocketAddr& server = resolved->front();
    out.server_text = net::addr_text(server);
    if (server.ip.is_v6()) bind_at.ip = asio::ip::address_v6::any();
  } else {
    out.server_text = url_.host + ":" + std::to_string(url_.port);
  }
  auto socket = net::bind_udp(p_->internal->executor(), bind_at);
  if (!socket) {
    failed(fmt::format("[{}]: Failed to listen UDP for TURN {}: {}", role_, url_.text(), socket.error().text));
    co_return std::nullopt;
  }
  auto local = (*socket)->local_addr();
  if (!local) {
    (void)co_await (*socket)->close();
    failed(fmt::format("[{}]: Failed to listen UDP for TURN {}: {}", role_, url_.text(), local.error().text));
    co_return std::nullopt;
  }
  out.conn = std::move(*socket);
  out.local = *local;
  co_return out;
}

asio::awaitable<std::optional<Transport>> Attempt::open_stream() {
  const bool tls = transport_ == RelayTransport::Tls;
  const auto executor = p_->internal->executor();
  auto fail = [&](const net::IoError& error) -> std::optional<Transport> {
    if (tls) {
      gather_warn(fmt::format("[{}]: Failed TLS connect to TURNS {}: {}", role_, url_.text(), error.text));
    } else {
      failed(fmt::format("[{}]: Failed TCP connect to TURN {}: {}", role_, url_.text(), error.text));
    }
    return std::nullopt;
  };
  auto socket = co_await turn_tcp_conn::connect_tcp(executor, clock_, url_.host, url_.port);
  if (!socket) co_return fail(socket.error());
  boost::system::error_code local_ec;
  boost::system::error_code remote_ec;
  const auto local = socket->local_endpoint(local_ec);
  const auto remote = socket->remote_endpoint(remote_ec);
  if (local_ec || remote_ec) co_return fail(net::IoError{net::IoErrorKind::Other, (local_ec ? local_ec : remote_ec).message()});
  Transport out;
  out.local = net::SocketAddr{local.address(), local.port()};
  const net::SocketAddr server{remote.address(), remote.port()};
  out.server_text = net::addr_text(server);
  if (tls) {
    auto stream = co_await turn_tcp_conn::tls_handshake(std::move(*socket), url_.host, url_.port, clock_);
    if (!stream) co_return fail(stream.error());
    out.conn = turn_tcp_conn::TurnStreamConn::create(std::move(*stream), out.local, server, executor, clock_);
  } else {
    out.conn = turn_tcp_conn::TurnStreamConn::create(std::move(*socket), out.local, server, executor, clock_);
  }
  co_return out;
}

// Client::create may resolve a name, which nothing can interrupt: it runs as a task of its own whose answer is
// dropped (with the client it made, which has started nothing yet) when it comes too late or after a win.
asio::awaitable<std::optional<std::shared_ptr<Client>>> Attempt::create_client(const Transport& local) {
  turn::client::ClientConfig config;
  config.turn_server_addr = local.server_text;
  config.username = url_.username;
  config.password = url_.password;
  config.rto_ms = transport_ == RelayTransport::Udp ? RELAY_UDP_RTO_MS : RELAY_STREAM_RTO_MS;
  config.conn = local.conn;
  config.executor = p_->internal->executor();
  config.clock = clock_;
  using Created = turn::Result<std::shared_ptr<Client>>;
  auto [tx, rx] = runtime::oneshot<Created>();
  auto create = [](turn::client::ClientConfig config, runtime::OneshotSender<Created> tx) -> asio::awaitable<void> {
    tx.send(co_await Client::create(std::move(config)));
  };
  runtime::spawn(p_->internal->executor(), create(std::move(config), std::move(tx)), "turn client create");
  co_await (rx.ready() || clock_->sleep_for(RELAY_CLIENT_CREATE_TIMEOUT) || race_->won_signal().wait());
  auto created = rx.try_recv();
  if (race_->won()) co_return std::nullopt;
  if (!created || !*created) {
    const std::string why = created ? created->error().text() : "timed out";
    failed(fmt::format("[{}]: Failed to build new turn.Client {} {}\n", role_, local.server_text, why));
    co_return std::nullopt;
  }
  co_return std::move(**created);
}

asio::awaitable<void> Attempt::run() {
  if (!co_await race_->start_gate(transport_)) co_return;
  std::optional<Transport> local;
  if (transport_ == RelayTransport::Udp) {
    local = co_await open_udp();
  } else {
    local = co_await open_stream();
  }
  if (!local) co_return;
  if (race_->won()) {
    (void)co_await local->conn->close();
    co_return;
  }
  auto client = co_await create_client(*local);
  if (!client) {
    (void)co_await local->conn->close();
    co_return;
  }
  auto release = [&]() -> asio::awaitable<void> {
    co_await (*client)->close();
    (void)co_await local->conn->close();
  };
  (void)(*client)->listen();
  if (race_->won()) {
    co_await release();
    co_return;
  }
  // A cancelled allocation ends at a wait, before it has made a relayed connection: nothing leaks.
  auto outcome = co_await ((*client)->allocate() || clock_->sleep_for(RELAY_ALLOCATE_TIMEOUT) ||
                           race_->won_signal().wait());
  if (outcome.index() == 2) {
    co_await release();
    co_return;
  }
  if (outcome.index() == 1) {
    co_await release();
    failed(fmt::format("[{}]: Timed out allocating on turn.Client {} ({}s)", role_, local->server_text,
                       std::chrono::duration_cast<std::chrono::seconds>(RELAY_ALLOCATE_TIMEOUT).count()));
    co_return;
  }
  auto& allocated = std::get<0>(outcome);
  if (!allocated) {
    co_await release();
    failed(fmt::format("[{}]: Failed to allocate on turn.Client {} {}", role_, local->server_text,
                       allocated.error().text()));
    co_return;
  }
  co_await win(std::move(*allocated), std::move(*client), std::move(*local));
}

// Turns the allocation into the run's candidate, one winner at a time: the race counts as won only once the agent
// has the candidate, so a winner that cannot make one leaves the race to the others.
asio::awaitable<void> Attempt::win(std::shared_ptr<RelayConn> relay, std::shared_ptr<Client> client, Transport local) {
  auto conn = std::make_shared<turn::client::OwnedRelayConn>(relay, client, local.conn);
  auto guard = co_await race_->claim().lock();
  if (race_->won()) {
    (void)co_await conn->close();
    co_return;
  }
  const auto relayed = relay->local_addr();
  CandidateRelayConfig config;
  config.base.network_name = relayed && relayed->ip.is_v6() ? "udp6" : "udp4";
  config.base.address = relayed ? relayed->ip.to_string() : "";
  config.base.port = relayed ? relayed->port : 0;
  config.base.component = 1;
  config.base.preset_priority = relay_preset_priority(transport_);
  config.base.conn = conn;
  config.related_address = local.local.ip.to_string();
  config.related_port = local.local.port;
  auto candidate = std::move(config).new_candidate_relay();
  if (!candidate) {
    (void)co_await conn->close();
    failed(fmt::format("[{}]: Failed to create relay candidate: {} {}: {}", role_,
                       relayed && relayed->ip.is_v6() ? "udp6" : "udp4",
                       relayed ? net::addr_text(*relayed) : std::string("?"), candidate.error().text()));
    co_return;
  }
  admit(*p_, std::move(*candidate));
  race_->set_won();
}

}  // namespace

std::optional<RelayTransport> relay_transport(const Url& url) {
  if (url.scheme == SchemeType::Turns) return RelayTransport::Tls;
  if (url.scheme != SchemeType::Turn) return std::nullopt;
  switch (url.proto) {
    case ProtoType::Udp: return RelayTransport::Udp;
    case ProtoType::Tcp: return RelayTransport::Tcp;
    case ProtoType::Unknown: break;
  }
  return std::nullopt;
}

RelayRace::RelayRace(std::size_t udp_attempts, std::size_t tcp_attempts, std::shared_ptr<Clock> clock)
    : has_udp_(udp_attempts > 0),
      has_tcp_(tcp_attempts > 0),
      clock_(std::move(clock)),
      udp_remaining_(udp_attempts),
      tcp_remaining_(tcp_attempts) {}

asio::awaitable<bool> RelayRace::start_gate(RelayTransport transport) {
  const runtime::CloseToken* released_by = nullptr;
  Clock::Duration delay{};
  switch (transport) {
    case RelayTransport::Udp: break;
    case RelayTransport::Tcp:
      if (has_udp_) {
        released_by = &udp_all_failed_;
        delay = RELAY_TCP_START_DELAY;
      }
      break;
    case RelayTransport::Tls:
      if (has_udp_ || has_tcp_) {
        released_by = has_tcp_ ? &tcp_all_failed_ : &udp_all_failed_;
        delay = has_udp_ && has_tcp_ ? Clock::Duration(RELAY_TLS_START_DELAY) : RELAY_TCP_START_DELAY;
      }
      break;
  }
  const auto clock = clock_;
  const runtime::CloseToken won = won_;
  if (released_by && !won.is_closed() && !released_by->is_closed()) {
    const runtime::CloseToken released = *released_by;
    co_await (clock->sleep_for(delay) || won.wait() || released.wait());
  }
  co_return !won.is_closed();
}

void RelayRace::report_attempt_failure(RelayTransport transport) {
  switch (transport) {
    case RelayTransport::Udp:
      if (udp_remaining_.fetch_sub(1) == 1) udp_all_failed_.close();
      break;
    case RelayTransport::Tcp:
      if (tcp_remaining_.fetch_sub(1) == 1) tcp_all_failed_.close();
      break;
    case RelayTransport::Tls: break;
  }
}

asio::awaitable<void> gather_candidates_relay(std::shared_ptr<const GatherParams> p) {
  std::vector<std::pair<Url, std::optional<RelayTransport>>> attempts;
  std::size_t udp = 0;
  std::size_t tcp = 0;
  for (const Url& url : p->urls) {
    if (url.scheme != SchemeType::Turn && url.scheme != SchemeType::Turns) continue;
    const auto transport = relay_transport(url);
    udp += transport == RelayTransport::Udp;
    tcp += transport == RelayTransport::Tcp;
    attempts.emplace_back(url, transport);
  }
  const std::string role(p->internal->name());
  auto race = std::make_shared<RelayRace>(udp, tcp, p->internal->clock());
  TaskGroup group(p->internal->executor());
  for (auto& [url, transport] : attempts) {
    // A URL that cannot make an attempt costs only its own attempt; it counts as failed for its group.
    std::optional<ErrorKind> unusable;
    if (url.username.empty()) unusable = ErrorKind::ErrUsernameEmpty;
    else if (url.password.empty()) unusable = ErrorKind::ErrPasswordEmpty;
    if (unusable) {
      trace::error(kGatherModule, fmt::format("[{}]: Failed to gather relay candidates: {}", role, Error(*unusable).text()));
      if (transport) race->report_attempt_failure(*transport);
      continue;
    }
    if (!transport) {
      gather_warn(fmt::format("[{}]: Unable to handle URL in gather_candidates_relay {}", role, url.text()));
      continue;
    }
    auto run = [](std::shared_ptr<Attempt> attempt) -> asio::awaitable<void> { co_await attempt->run(); };
    group.spawn(run(std::make_shared<Attempt>(p, url, *transport, race)), "ice gather relay");
  }
  co_await group.join();
}

}  // namespace zv::ice
