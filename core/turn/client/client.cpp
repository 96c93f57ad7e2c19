#include "core/turn/client/client.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/integrity.hpp"
#include "core/turn/proto/attributes.hpp"
#include "core/turn/proto/chandata.hpp"

namespace zv::turn::client {
namespace {

namespace asio = boost::asio;
namespace trace = runtime::trace;

constexpr std::string_view kModule = "turn::client";
constexpr std::size_t kReceiveBufferSize = 65535;

asio::awaitable<Result<net::SocketAddr>> resolve_server_address(std::string_view text, bool v4,
                                                                asio::any_io_executor executor) {
  if (auto literal = net::parse_socket_addr(text)) co_return *literal;
  const auto colon = text.rfind(':');
  const std::string family = v4 ? "IPv4" : "IPv6";
  if (colon == std::string_view::npos) co_return fail(Error::other("invalid server address " + std::string(text)));
  asio::ip::udp::resolver resolver(executor);
  auto [ec, results] = co_await resolver.async_resolve(v4 ? asio::ip::udp::v4() : asio::ip::udp::v6(),
                                                       std::string(text.substr(0, colon)),
                                                       std::string(text.substr(colon + 1)),
                                                       asio::as_tuple(asio::use_awaitable));
  if (!ec) {
    for (const auto& entry : results) {
      const auto ep = entry.endpoint();
      if (ep.address().is_v4() == v4) co_return net::SocketAddr{ep.address(), ep.port()};
    }
  }
  co_return fail(Error::other("No available " + family + " IP address found!"));
}

// A configured server address resolved, none when the text is empty; `label` names it in the log.
asio::awaitable<Result<std::optional<net::SocketAddr>>> resolve_configured(const std::string& text,
                                                                           std::string_view label, bool v4,
                                                                           asio::any_io_executor executor) {
  if (text.empty()) co_return std::optional<net::SocketAddr>();
  trace::debug(kModule, "resolving", {{"addr", text}});
  auto addr = co_await resolve_server_address(text, v4, executor);
  if (!addr) co_return fail(addr.error());
  trace::debug(kModule, label, {{"addr", net::addr_text(*addr)}});
  co_return std::optional<net::SocketAddr>(*addr);
}

}  // namespace

class ClientInternal final : public RelayConnObserver, public std::enable_shared_from_this<ClientInternal> {
 public:
  ClientInternal(ClientConfig config, std::optional<net::SocketAddr> stun_server, net::SocketAddr turn_server)
      : conn_(config.conn),
        stun_server_addr_(stun_server),
        turn_server_addr_(turn_server),
        username_{config.username},
        password_(std::move(config.password)),
        software_{config.software},
        rto_ms_(config.rto_ms == 0 ? kDefaultRtoMs : config.rto_ms),
        executor_(config.executor),
        clock_(config.clock ? config.clock : runtime::system_clock()),
        permission_refresh_(config.permission_refresh),
        transactions_(std::make_shared<TransactionMap>()),
        bindings_(std::make_shared<BindingManager>()),
        realm_{config.realm} {}

  net::SocketAddr turn_server_addr() const override { return turn_server_addr_; }
  stun::Username username() const override { return username_; }
  stun::Realm realm() const override {
    std::lock_guard lock(mutex_);
    return realm_;
  }
  asio::awaitable<Result<std::size_t>> write_to(std::span<const std::span<const std::uint8_t>> parts,
                                                net::SocketAddr to) override {
    if (is_closed()) co_return fail(ErrorKind::ErrAlreadyClosed);
    auto sent = co_await conn_->send_gather_to(parts, to);
    if (!sent) co_return fail(Error::util(sent.error()));
    co_return *sent;
  }
  asio::awaitable<Result<TransactionResult>> perform_transaction(
      const stun::Message& request, net::SocketAddr to, bool dont_wait,
      std::optional<stun::MessageIntegrity> integrity) override {
    // A closed client starts nothing: its read loop is gone, so no answer could arrive.
    if (is_closed()) co_return fail(ErrorKind::ErrAlreadyClosed);
    auto receiver = co_await client::start_transaction(transactions_, context(), request, to, rto_ms_, dont_wait,
                                                       std::move(integrity));
    if (!receiver) co_return fail(receiver.error());
    if (dont_wait) co_return TransactionResult{};
    co_return co_await wait_for_result(std::move(*receiver));
  }
  asio::any_io_executor executor() const override { return executor_; }
  std::shared_ptr<runtime::Clock> clock() const override { return clock_; }

  ~ClientInternal() override {
    read_loop_.abort();
    transactions_->close_and_delete_all();
  }

  void listen() {
    std::lock_guard lock(mutex_);
    if (!read_loop_.is_finished() || is_closed()) return;
    read_loop_ = runtime::spawn(executor_, run_read_loop(weak_from_this(), conn_), "turn-read-loop");
  }

  asio::awaitable<Result<std::shared_ptr<RelayConn>>> allocate();

  // Ends the read loop before it returns, so that nothing of this client runs after it.
  asio::awaitable<void> close() {
    closed_.store(true);
    // Pending waits end now, so that an allocation in progress gives up instead of holding the lock.
    transactions_->close_and_delete_all();
    auto guard = co_await client_lock_.lock();
    runtime::TaskHandle read_loop;
    std::shared_ptr<RelayConn> relay;
    {
      std::lock_guard lock(mutex_);
      read_ch_tx_.reset();
      read_loop = read_loop_;
      relay = relay_.lock();
    }
    read_loop.abort();
    transactions_->close_and_delete_all();
    // The relayed connection cannot refresh through a closed client.
    if (relay) relay->stop_refreshing();
    co_await read_loop.join();
  }

  bool is_closed() const { return closed_.load(); }

  // The inbound dispatcher for one datagram or frame.
  Status handle_inbound(std::span<const std::uint8_t> bytes, const net::SocketAddr& from);

 private:
  TransactionContext context() const { return TransactionContext{conn_, executor_, clock_}; }
  // Holds the client weakly: a client dropped without close() is released, and its destructor ends the loop.
  static asio::awaitable<void> run_read_loop(std::weak_ptr<ClientInternal> client,
                                             std::shared_ptr<net::DatagramConn> conn);
  Status forward_to_relay_conn(std::span<const std::uint8_t> data, const net::SocketAddr& from);
  // A datagram the relayed connection's full queue did not take, with that queue: the read loop waits for room.
  struct Stalled {
    runtime::BoundedSender<InboundData> queue;
    InboundData data;
    std::shared_ptr<runtime::Clock> clock;
  };
  std::optional<Stalled> take_stalled();
  bool from_server(const net::SocketAddr& from) const {
    return from == turn_server_addr_ || (stun_server_addr_ && from == *stun_server_addr_);
  }

  const std::shared_ptr<net::DatagramConn> conn_;
  const std::optional<net::SocketAddr> stun_server_addr_;
  const net::SocketAddr turn_server_addr_;
  const stun::Username username_;
  const std::string password_;
  const stun::Software software_;  // kept for the server-facing identity; no request carries it
  const std::uint16_t rto_ms_;
  const asio::any_io_executor executor_;
  const std::shared_ptr<runtime::Clock> clock_;
  const runtime::Clock::Duration permission_refresh_;
  const std::shared_ptr<TransactionMap> transactions_;
  const std::shared_ptr<BindingManager> bindings_;
  std::atomic<bool> closed_{false};
  runtime::AsyncMutex client_lock_;  // one allocation or close at a time

  mutable std::mutex mutex_;  // realm_, read_ch_tx_, stalled_, read_loop_, relay_
  stun::Realm realm_;
  std::optional<runtime::BoundedSender<InboundData>> read_ch_tx_;
  std::optional<Stalled> stalled_;
  runtime::TaskHandle read_loop_;
  std::weak_ptr<RelayConn> relay_;
};

asio::awaitable<void> ClientInternal::run_read_loop(std::weak_ptr<ClientInternal> client,
                                                    std::shared_ptr<net::DatagramConn> conn) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  for (;;) {
    // close() and the destructor abort this task, which cancels the wait: no race against a flag per datagram.
    auto received = co_await conn->recv_from(buffer);
    std::optional<Stalled> stalled;
    {
      const auto self = client.lock();
      if (!self || self->is_closed()) break;
      if (!received) {
        trace::debug(kModule, "exiting read loop", {{"error", received.error().text}});
        // Nothing more can arrive (a TURN stream that ended, say): the relayed connection's readers learn it now.
        std::lock_guard lock(self->mutex_);
        self->read_ch_tx_.reset();
        co_return;
      }
      // Over a datagram transport anyone can send to our port: only the servers' datagrams count.
      if (!self->from_server(received->from)) {
        trace::debug(kModule, "dropping datagram from an unexpected source",
                     {{"from", net::addr_text(received->from)}});
        continue;
      }
      if (trace::enabled(trace::Level::trace)) {
        trace::emit(trace::Level::trace, kModule, "received bytes",
                    {{"size", received->size}, {"from", net::addr_text(received->from)}});
      }
      auto handled = self->handle_inbound(std::span(buffer).first(received->size), received->from);
      if (!handled) trace::debug(kModule, "ignoring transient TURN inbound error", {{"error", handled.error().text()}});
      stalled = self->take_stalled();
    }
    // The relayed connection's reader lags: the datagram waits for room, for a while, before the next read. What a
    // stream to the server delivered is not dropped for a moment's lag, and the stream's back-pressure reaches the
    // server meanwhile.
    if (stalled && co_await stalled->queue.send_timeout(std::move(stalled->data), kReadRoomWait, *stalled->clock) !=
                       runtime::SendResult::sent) {
      trace::warn(kModule, "receive buffer full");
    }
  }
  trace::debug(kModule, "exiting read loop");
}

Status ClientInternal::handle_inbound(std::span<const std::uint8_t> bytes, const net::SocketAddr& from) {
  if (stun::is_message(bytes)) {
    auto message = stun::Message::decode(bytes);
    if (!message) return fail(Error::stun(message.error()));
    switch (message->type().cls) {
      case stun::MessageClass::Request:
        return fail(Error::other(std::string(error_kind_name(ErrorKind::ErrUnexpectedStunrequestMessage)) +
                                 " : " + message->text()));
      case stun::MessageClass::Indication: {
        if (message->type().method != proto::kMethodData) return {};
        auto peer = proto::PeerAddress::get_from(*message);
        if (!peer) return fail(Error::stun(peer.error()));
        auto data = proto::Data::get_from(*message);
        if (!data) return fail(Error::stun(data.error()));
        trace::debug(kModule, "data indication received", {{"from", net::addr_text(peer->address)}});
        (void)forward_to_relay_conn(data->bytes, peer->address);
        return {};
      }
      case stun::MessageClass::SuccessResponse:
      case stun::MessageClass::ErrorResponse:
        if (!transactions_->complete(*message, from)) {
          trace::debug(kModule, "no transaction for", {{"message", message->text()}});
        }
        return {};
    }
  }
  if (proto::ChannelData::is_channel_data(bytes)) {
    auto frame = proto::ChannelData::parse(bytes);
    if (!frame) return fail(frame.error());
    auto binding = bindings_->find_by_number(frame->number);
    if (!binding) return fail(ErrorKind::ErrChannelBindNotFound);
    if (trace::enabled(trace::Level::trace)) {
      trace::emit(trace::Level::trace, kModule, "channel data received",
                  {{"from", net::addr_text(binding->addr)}, {"ch", frame->number}});
    }
    (void)forward_to_relay_conn(frame->payload, binding->addr);
    return {};
  }
  if (stun_server_addr_ && from == *stun_server_addr_) return fail(ErrorKind::ErrNonStunmessage);
  trace::emit(trace::Level::trace, kModule, "non-STUN/TURN packet, unhandled");
  return {};
}

Status ClientInternal::forward_to_relay_conn(std::span<const std::uint8_t> data, const net::SocketAddr& from) {
  std::lock_guard lock(mutex_);
  if (!read_ch_tx_) return fail(ErrorKind::ErrAlreadyClosed);
  if (read_ch_tx_->try_send(InboundData{std::vector<std::uint8_t>(data.begin(), data.end()), from}) ==
      runtime::SendResult::full) {
    stalled_ = Stalled{*read_ch_tx_, InboundData{std::vector<std::uint8_t>(data.begin(), data.end()), from}, clock_};
  }
  return {};
}

std::optional<ClientInternal::Stalled> ClientInternal::take_stalled() {
  std::lock_guard lock(mutex_);
  return std::exchange(stalled_, std::nullopt);
}

asio::awaitable<Result<std::shared_ptr<RelayConn>>> ClientInternal::allocate() {
  auto guard = co_await client_lock_.lock();
  if (is_closed()) co_return fail(ErrorKind::ErrAlreadyClosed);
  {
    std::lock_guard lock(mutex_);
    if (read_ch_tx_) co_return fail(ErrorKind::ErrOneAllocateOnly);
  }
  const stun::MessageType allocate{proto::kMethodAllocate, stun::MessageClass::Request};
  auto first = stun::Message::build(allocate, stun::new_transaction_id(), proto::RequestedTransport{},
                                    stun::Fingerprint{});
  if (!first) co_return fail(Error::stun(first.error()));
  trace::debug(kModule, "client.Allocate call PerformTransaction 1");
  auto answer = co_await perform_transaction(*first, turn_server_addr_, false, std::nullopt);
  if (!answer) co_return fail(answer.error());
  if (answer->error) co_return fail(*answer->error);

  auto nonce = stun::Nonce::get_from(answer->message);
  if (!nonce) co_return fail(Error::stun(nonce.error()));
  auto realm = stun::Realm::get_from(answer->message);
  if (!realm) co_return fail(Error::stun(realm.error()));
  {
    std::lock_guard lock(mutex_);
    realm_ = *realm;
  }
  const auto integrity = stun::MessageIntegrity::long_term(username_.text, realm->text, password_);

  auto second = stun::Message::build(allocate, stun::new_transaction_id(), proto::RequestedTransport{}, username_,
                                     *realm, *nonce, integrity, stun::Fingerprint{});
  if (!second) co_return fail(Error::stun(second.error()));
  trace::debug(kModule, "client.Allocate call PerformTransaction 2");
  answer = co_await perform_transaction(*second, turn_server_addr_, false, integrity);
  if (!answer) co_return fail(answer.error());
  if (answer->error) co_return fail(*answer->error);
  const stun::Message& response = answer->message;
  if (response.type().cls == stun::MessageClass::ErrorResponse) {
    auto code = stun::ErrorCode::get_from(response);
    if (!code) co_return fail(Error::other(response.type().text()));
    co_return fail(Error::other(response.type().text() + " (error " + code->text() + ")"));
  }
  auto relayed = proto::RelayedAddress::get_from(response);
  if (!relayed) co_return fail(Error::stun(relayed.error()));
  auto lifetime = proto::Lifetime::get_from(response);
  if (!lifetime) co_return fail(Error::stun(lifetime.error()));

  auto [tx, rx] = runtime::bounded_channel<InboundData>(kReadQueueCapacity);
  {
    std::lock_guard lock(mutex_);
    read_ch_tx_.emplace(std::move(tx));
  }
  guard.unlock();
  trace::debug("turn::client::relay_conn", "initial lifetime",
               {{"seconds", std::chrono::duration_cast<std::chrono::seconds>(lifetime->duration).count()}});
  RelayConnConfig config{relayed->address, integrity, *nonce, lifetime->duration, bindings_, std::move(rx),
                         permission_refresh_};
  auto relay = RelayConn::create(shared_from_this(), std::move(config));
  {
    std::lock_guard lock(mutex_);
    relay_ = relay;
  }
  co_return relay;
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::create(ClientConfig config) {
  net::SocketAddr turn_server;
  auto local = config.conn->local_addr();
  if (!local) co_return fail(Error::util(local.error()));
  const bool v4 = local->ip.is_v4();
  auto stun_resolved = co_await resolve_configured(config.stun_server_addr, "stunServ", v4, config.executor);
  if (!stun_resolved) co_return fail(stun_resolved.error());
  auto turn_resolved = co_await resolve_configured(config.turn_server_addr, "turnServ", v4, config.executor);
  if (!turn_resolved) co_return fail(turn_resolved.error());
  if (*turn_resolved) turn_server = **turn_resolved;
  auto internal = std::make_shared<ClientInternal>(std::move(config), *stun_resolved, turn_server);
  co_return std::shared_ptr<Client>(new Client(std::move(internal)));
}

Client::~Client() = default;

Status Client::listen() {
  internal_->listen();
  return {};
}

asio::awaitable<Result<std::shared_ptr<RelayConn>>> Client::allocate() {
  auto internal = internal_;
  co_return co_await internal->allocate();
}

asio::awaitable<void> Client::close() {
  auto internal = internal_;
  co_await internal->close();
}

net::SocketAddr Client::turn_server_addr() const { return internal_->turn_server_addr(); }

}  // namespace zv::turn::client
