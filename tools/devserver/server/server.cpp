#include "tools/devserver/server/server.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <optional>

#include "core/runtime/clock.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "tools/devserver/server/connection_limits.hpp"
#include "tools/devserver/server/outbox.hpp"
#include "tools/devserver/server/password_hasher.hpp"
#include "tools/devserver/server/rest_api.hpp"
#include "tools/devserver/server/rest_support.hpp"
#include "tools/devserver/server/signaling_hub.hpp"
#include "tools/devserver/server/store.hpp"

namespace zv::devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Asio's own TLS stream: Beast 1.81's ssl_stream declares its teardown hook twice, which clang rejects.
using TlsStream = ssl::stream<beast::tcp_stream>;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxBody = 1 << 20;
constexpr std::size_t kMaxMessage = 16 << 20;  // the clients' own limit for one signaling message
constexpr auto kLongPollHold = 20s;
constexpr auto kLongPollStep = 200ms;
constexpr auto kSweepEvery = 30s;
constexpr auto kAcceptPauseMin = 50ms;
constexpr auto kAcceptPauseMax = 1000ms;
// After refusing an oversized request: how long, and how much, to read of what the client still sends.
constexpr auto kDrainTime = 2s;
constexpr std::size_t kDrainBytes = 16 << 20;
constexpr std::size_t kHashQueue = 64;
// How much of a request's path its log line shows; the client chose it.
constexpr std::size_t kLoggedPathMax = 128;

// A Host header that can stand in an address: host name or IP literal characters and a port only.
bool plausible_host(std::string_view host) {
  return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
  });
}

// Accept errors that mean the process or the system is out of descriptors or memory: trying again at once
// would only spin until connections end.
bool out_of_resources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::error_code(ENFILE, boost::system::system_category()) ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

RestConfig rest_config(const Options& o) {
  RestConfig c;
  c.email_verification = o.email_verification;
  c.test_endpoints = o.test_endpoints;
  c.release_dir = o.release_dir;
  return c;
}

std::size_t connection_limit(const Options& o) {
  return o.max_connections ? o.max_connections : connections_for_descriptor_limit();
}

// One signaling socket: the stream, the frames waiting to go out and the signal that wakes the writer.
template <class Stream>
struct WsConn {
  WsConn(Stream&& stream, asio::any_io_executor ex, std::size_t max_queued, std::atomic<std::size_t>& gauge)
      : ws(std::move(stream)), wake(ex), outbox(max_queued, gauge) {}
  websocket::stream<Stream> ws;
  asio::steady_timer wake;
  Outbox outbox;
  bool closing = false;
  bool dead = false;

  void poke() { wake.cancel(); }
  // Ends the connection now: the pending read and write fail, and what waits to go out is dropped with it.
  void drop() {
    dead = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    poke();
  }
};

template <class Stream>
asio::awaitable<void> write_loop(std::shared_ptr<WsConn<Stream>> c) {
  for (;;) {
    while (!c->outbox.empty() && !c->dead) {
      c->ws.text(true);
      auto [ec, n] = co_await c->ws.async_write(asio::buffer(c->outbox.front()), kUseTuple);
      if (ec) {
        c->dead = true;
        break;
      }
      c->outbox.pop();
    }
    if (c->dead) co_return;
    if (c->closing) {
      c->dead = true;
      co_await c->ws.async_close(websocket::close_code::normal, kUseTuple);
      co_return;
    }
    c->wake.expires_at(asio::steady_timer::time_point::max());
    co_await c->wake.async_wait(kUseTuple);
  }
}

}  // namespace

struct Server::Impl {
  Impl(const Options& o, Store s)
      : options(o),
        store(std::move(s)),
        hasher(std::max(o.hash_threads, 1u), kHashQueue),
        hub(store, faults, HubConfig{o.turn_secret, o.turn_urls}, runtime::now_millis),
        rest(store, hub, faults, hasher, rest_config(o), [] { return runtime::now_millis() / 1000; }),
        limits(connection_limit(o), o.max_connections_per_client ? o.max_connections_per_client
                                                                   : std::max<std::size_t>(connection_limit(o) / 4, 1)) {
    limits.on_release = [this] { slot_freed.cancel(); };
  }
  // The hash jobs finish before the executor they report to goes; the connections that still hold slots
  // end with the executor, after the limits stopped waking the acceptor.
  ~Impl() {
    hasher.join();
    limits.on_release = nullptr;
  }

  Options options;
  Store store;
  FaultHooks faults;
  PasswordHasher hasher;
  SignalingHub hub;
  RestApi rest;
  ConnectionLimits limits;
  std::atomic<std::size_t> queued_bytes{0};
  std::optional<ssl::context> tls;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer slot_freed{io};
  asio::steady_timer housekeeping{io};

  std::string scheme() const { return tls ? "https" : "http"; }

  std::string listen_authority() const {
    const auto ep = acceptor.local_endpoint();
    // Appended rather than concatenated: g++ 12 at -O2 takes "[" + std::string for an overflowing copy.
    std::string authority;
    if (ep.address().is_v6()) authority.push_back('[');
    authority.append(ep.address().to_string());
    if (ep.address().is_v6()) authority.push_back(']');
    authority.push_back(':');
    authority.append(std::to_string(ep.port()));
    return authority;
  }

  asio::awaitable<void> accept_loop() {
    auto pause = kAcceptPauseMin;
    for (;;) {
      if (limits.full()) {
        // The backlog holds newcomers until a connection ends.
        slot_freed.expires_at(asio::steady_timer::time_point::max());
        co_await slot_freed.async_wait(kUseTuple);
        if (!acceptor.is_open()) co_return;
        continue;
      }
      auto [ec, socket] = co_await acceptor.async_accept(kUseTuple);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        if (!out_of_resources(ec)) continue;
        spdlog::warn("accept: {}; pausing accepts for {} ms", ec.message(), pause.count());
        asio::steady_timer wait(io, pause);
        co_await wait.async_wait(kUseTuple);
        pause = std::min(pause * 2, kAcceptPauseMax);
        continue;
      }
      pause = kAcceptPauseMin;
      boost::system::error_code rec;
      const auto remote = socket.remote_endpoint(rec);
      if (rec) continue;
      const std::string client = remote.address().to_string();
      // A client at its own limit loses the new connection at once, leaving the rest for others.
      auto slot = limits.admit(client);
      if (!slot) continue;
      asio::co_spawn(io, serve_connection(std::move(socket), client, std::move(*slot)), asio::detached);
    }
  }

  asio::awaitable<void> housekeeping_loop() {
    for (;;) {
      housekeeping.expires_after(kSweepEvery);
      auto [ec] = co_await housekeeping.async_wait(kUseTuple);
      if (ec) co_return;
      rest.sweep();
      hub.sweep();
    }
  }

  // `slot` is held, in the coroutine's frame, for as long as the connection is served.
  asio::awaitable<void> serve_connection(tcp::socket socket, std::string client,
                                         [[maybe_unused]] ConnectionLimits::Slot slot) {
    beast::tcp_stream stream(std::move(socket));
    if (!tls) {
      co_await serve_http(stream, client);
      co_return;
    }
    TlsStream secure(std::move(stream), *tls);
    beast::get_lowest_layer(secure).expires_after(15s);
    auto [ec] = co_await secure.async_handshake(ssl::stream_base::server, kUseTuple);
    if (ec) co_return;
    co_await serve_http(secure, client);
  }

  template <class Stream>
  asio::awaitable<void> write_response(Stream& stream, unsigned version, bool keep_alive, const HttpResponse& r) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), version};
    res.set(http::field::server, "zv-devserver");
    res.set(http::field::content_type, r.content_type);
    res.set(http::field::cache_control, "no-store");
    if (!r.location.empty()) res.set(http::field::location, r.location);
    res.keep_alive(keep_alive);
    res.body() = r.body;
    res.prepare_payload();
    co_await http::async_write(stream, res, kUseTuple);
  }

  // Answers a request that broke a size limit and ends the connection. What the client still sends is read
  // and dropped for a moment, so that closing does not reset the connection before it has the answer.
  template <class Stream>
  asio::awaitable<void> refuse_oversized(Stream& stream, unsigned status, std::string_view text) {
    spdlog::info("request refused with {}: {}", status, text);
    beast::get_lowest_layer(stream).expires_after(30s);
    co_await write_response(stream, 11, false, error_response(status, text));
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
    beast::get_lowest_layer(stream).expires_after(kDrainTime);
    std::vector<char> sink(64 * 1024);
    for (std::size_t drained = 0; drained < kDrainBytes;) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kUseTuple);
      if (ec) break;
      drained += n;
    }
  }

  template <class Stream>
  asio::awaitable<void> serve_http(Stream& stream, const std::string& client) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::get_lowest_layer(stream).expires_after(60s);
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBody);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUseTuple);
      if (ec == http::error::body_limit) co_return co_await refuse_oversized(stream, 413, "request body too large");
      if (ec == http::error::header_limit) {
        co_return co_await refuse_oversized(stream, 431, "request header fields too large");
      }
      if (ec) co_return;
      http::request<http::string_body> req = parser.release();
      if (websocket::is_upgrade(req)) {
        co_await serve_websocket(stream, std::move(req));
        co_return;
      }
      if (req.target().substr(0, req.target().find('?')) == "/ws/device") {
        // Asked without an upgrade, the signaling address says whether it takes the token: clients learn so
        // why an upgrade was refused.
        const auto owner = rest.authenticate(req[http::field::authorization]);
        const HttpResponse r = !owner    ? error_response(500, "internal server error")
                               : !*owner ? error_response(401, "missing, unknown or expired access token")
                                         : error_response(426, "upgrade to a WebSocket");
        co_await write_response(stream, req.version(), req.keep_alive(), r);
        if (!req.keep_alive()) break;
        continue;
      }
      HttpRequest hr{std::string(req.method_string()), std::string(req.target()),
                     std::string(req[http::field::authorization]), std::string(req["X-Device-ID"]), req.body(),
                     client};
      const std::string_view host_header = req[http::field::host];
      const std::string base =
          scheme() + "://" + (plausible_host(host_header) ? std::string(host_header) : listen_authority());
      HttpResponse r = co_await rest.handle(hr, base);
      // A long poll without an outcome is held, asking again, until it has one or the hold time is over.
      const auto hold_until = std::chrono::steady_clock::now() + kLongPollHold;
      while (r.hold && std::chrono::steady_clock::now() < hold_until) {
        beast::get_lowest_layer(stream).expires_after(kLongPollHold + 30s);
        asio::steady_timer step(io, kLongPollStep);
        co_await step.async_wait(kUseTuple);
        r = co_await rest.handle(hr, base);
      }
      // Only the method, the path and the status: bodies, queries and headers may carry secrets.
      spdlog::info("{} {} -> {}", runtime::trace::received(hr.method),
                   runtime::trace::received(hr.target.substr(0, hr.target.find('?')), kLoggedPathMax), r.status);
      beast::get_lowest_layer(stream).expires_after(30s);
      co_await write_response(stream, req.version(), req.keep_alive(), r);
      if (!req.keep_alive()) break;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  template <class Stream>
  asio::awaitable<void> refuse_upgrade(Stream& stream, const http::request<http::string_body>& req, unsigned status,
                                       std::string_view text) {
    const std::string_view target = req.target();
    spdlog::info("upgrade {} refused with {}", runtime::trace::received(target.substr(0, target.find('?')), kLoggedPathMax),
                 status);
    co_await write_response(stream, req.version(), req.keep_alive(), error_response(status, text));
  }

  template <class Stream>
  asio::awaitable<void> serve_websocket(Stream& stream, http::request<http::string_body> req) {
    if (req.target().substr(0, req.target().find('?')) != "/ws/device") {
      co_return co_await refuse_upgrade(stream, req, 404, "not found");
    }
    const FaultHooks f = faults;
    if (f.handshake_delay_ms > 0) {
      asio::steady_timer delay(io, std::chrono::milliseconds(f.handshake_delay_ms));
      co_await delay.async_wait(kUseTuple);
    }
    if (f.refuse_upgrade_status != 0) {
      co_return co_await refuse_upgrade(stream, req, f.refuse_upgrade_status, "refused by fault hook");
    }
    auto owner = rest.authenticate(req[http::field::authorization]);
    if (!owner) co_return co_await refuse_upgrade(stream, req, 500, "internal server error");
    if (!*owner) co_return co_await refuse_upgrade(stream, req, 401, "missing, unknown or expired access token");
    const auto device = Uuid::parse(text::trim(req["X-Device-ID"]));
    if (!device) co_return co_await refuse_upgrade(stream, req, 400, "X-Device-ID must be a device UUID");
    if ((*owner)->device_id && *(*owner)->device_id != *device) {
      co_return co_await refuse_upgrade(stream, req, 403, "token was issued for another device");
    }
    auto stored = store.device(*device);
    if (!stored) co_return co_await refuse_upgrade(stream, req, 500, "internal server error");
    if (*stored && (*stored)->user_id != (*owner)->user_id) {
      co_return co_await refuse_upgrade(stream, req, 403, "device belongs to another account");
    }
    if (!*stored) {
      if (auto st = store.claim_device((*owner)->user_id, *device); !st) {
        co_return co_await refuse_upgrade(stream, req, 500, "internal server error");
      }
    }
    if (!(*owner)->device_id) {
      if (auto st = store.bind_token((*owner)->digest, *device); !st) {
        co_return co_await refuse_upgrade(stream, req, 500, "internal server error");
      }
    }

    beast::get_lowest_layer(stream).expires_never();
    auto conn = std::make_shared<WsConn<Stream>>(std::move(stream), io.get_executor(), options.max_queued_bytes,
                                                 queued_bytes);
    conn->ws.read_message_max(kMaxMessage);
    conn->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    conn->ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zv-devserver"); }));
    auto [ec] = co_await conn->ws.async_accept(req, kUseTuple);
    if (ec) co_return;

    std::weak_ptr<WsConn<Stream>> weak = conn;
    const auto link_id = hub.attach(
        (*owner)->user_id, *device, (*owner)->digest,
        Link{[weak, device = *device](std::string frame) {
               auto c = weak.lock();
               if (!c || c->closing || c->dead) return;
               if (!c->outbox.push(std::move(frame))) {
                 spdlog::warn("device {} reads too slowly: {} bytes wait for it; disconnected", device.to_string(),
                              c->outbox.bytes());
                 c->drop();
                 return;
               }
               c->poke();
             },
             [weak] {
               if (auto c = weak.lock()) {
                 c->closing = true;
                 c->poke();
               }
             }});
    spdlog::info("signaling socket open for device {}", device->to_string());
    asio::co_spawn(io, write_loop(conn), asio::detached);

    beast::flat_buffer buffer;
    for (;;) {
      auto [rec, n] = co_await conn->ws.async_read(buffer, kUseTuple);
      if (rec) break;
      hub.on_frame(link_id, beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
    }
    conn->dead = true;
    conn->poke();
    hub.detach(link_id);
    spdlog::info("signaling socket closed for device {}", device->to_string());
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

Result<std::unique_ptr<Server>> Server::create(const Options& options) {
  auto store = Store::open(options.db_path);
  if (!store) return std::unexpected(store.error());
  auto impl = std::make_unique<Impl>(options, std::move(*store));
  if (!options.tls_cert.empty()) {
    impl->tls.emplace(ssl::context::tls_server);
    boost::system::error_code ec;
    impl->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    impl->tls->use_certificate_chain_file(options.tls_cert, ec);
    if (ec) return fail("cannot load TLS certificate " + options.tls_cert + ": " + ec.message());
    impl->tls->use_private_key_file(options.tls_key, ssl::context::pem, ec);
    if (ec) return fail("cannot load TLS key " + options.tls_key + ": " + ec.message());
  }
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(options.host, ec);
  if (ec) return fail("--listen: not an IP address: " + options.host);
  const tcp::endpoint endpoint(address, options.port);
  auto& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + ec.message());
  asio::co_spawn(impl->io, impl->accept_loop(), asio::detached);
  asio::co_spawn(impl->io, impl->housekeeping_loop(), asio::detached);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::base_url() const { return impl_->scheme() + "://" + impl_->listen_authority(); }

std::size_t Server::queued_bytes() const { return impl_->queued_bytes.load(); }

void Server::run() { impl_->io.run(); }

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->slot_freed.cancel();
    impl->housekeeping.cancel();
    impl->io.stop();
  });
}

void Server::stop_on_interrupt() {
  auto signals = std::make_shared<asio::signal_set>(impl_->io, SIGINT, SIGTERM);
  signals->async_wait([this, signals](const boost::system::error_code& ec, int) {
    if (!ec) stop();
  });
}

void Server::set_faults(const FaultHooks& faults) {
  asio::post(impl_->io, [impl = impl_.get(), faults] { impl->faults = faults; });
}

}  // namespace zv::devserver
