#include "tools/devserver/server/server.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <deque>
#include <optional>

#include "core/runtime/clock.hpp"
#include "core/runtime/text.hpp"
#include "tools/devserver/server/rest_api.hpp"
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

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxBody = 1 << 20;
constexpr std::size_t kMaxMessage = 16 << 20;  // the clients' own limit for one signaling message
constexpr auto kLongPollHold = 20s;
constexpr auto kLongPollStep = 200ms;

// A Host header that can stand in an address: host name or IP literal characters and a port only.
bool plausible_host(std::string_view host) {
  return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
  });
}

// One signaling socket: the stream, the frames waiting to go out and the signal that wakes the writer.
template <class Stream>
struct WsConn {
  WsConn(Stream&& stream, asio::any_io_executor ex) : ws(std::move(stream)), wake(ex) {}
  websocket::stream<Stream> ws;
  asio::steady_timer wake;
  std::deque<std::string> outbox;
  bool closing = false;
  bool dead = false;

  void poke() { wake.cancel(); }
};

template <class Stream>
asio::awaitable<void> write_loop(std::shared_ptr<WsConn<Stream>> c) {
  for (;;) {
    while (!c->outbox.empty() && !c->dead) {
      const std::string frame = std::move(c->outbox.front());
      c->outbox.pop_front();
      c->ws.text(true);
      auto [ec, n] = co_await c->ws.async_write(asio::buffer(frame), kUseTuple);
      if (ec) c->dead = true;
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
        hub(store, faults, HubConfig{o.turn_secret, o.turn_urls}, runtime::now_millis),
        rest(store, hub, faults,
             RestConfig{o.email_verification, o.test_endpoints, o.release_dir},
             [] { return runtime::now_millis() / 1000; }) {}

  Options options;
  Store store;
  FaultHooks faults;
  SignalingHub hub;
  RestApi rest;
  std::optional<ssl::context> tls;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};

  std::string scheme() const { return tls ? "https" : "http"; }

  std::string listen_authority() const {
    const auto ep = acceptor.local_endpoint();
    const std::string host = ep.address().is_v6() ? "[" + ep.address().to_string() + "]" : ep.address().to_string();
    return host + ":" + std::to_string(ep.port());
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kUseTuple);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;
      asio::co_spawn(io, serve_connection(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve_connection(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    if (!tls) {
      co_await serve_http(stream);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
    beast::get_lowest_layer(secure).expires_after(15s);
    auto [ec] = co_await secure.async_handshake(ssl::stream_base::server, kUseTuple);
    if (ec) co_return;
    co_await serve_http(secure);
  }

  template <class Stream>
  asio::awaitable<void> write_response(Stream& stream, const http::request<http::string_body>& req,
                                       const HttpResponse& r) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), req.version()};
    res.set(http::field::server, "zv-devserver");
    res.set(http::field::content_type, r.content_type);
    res.set(http::field::cache_control, "no-store");
    if (!r.location.empty()) res.set(http::field::location, r.location);
    res.keep_alive(req.keep_alive());
    res.body() = r.body;
    res.prepare_payload();
    co_await http::async_write(stream, res, kUseTuple);
  }

  template <class Stream>
  asio::awaitable<void> serve_http(Stream& stream) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::get_lowest_layer(stream).expires_after(60s);
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBody);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUseTuple);
      if (ec) co_return;
      http::request<http::string_body> req = parser.release();
      if (websocket::is_upgrade(req)) {
        co_await serve_websocket(stream, std::move(req));
        co_return;
      }
      HttpRequest hr{std::string(req.method_string()), std::string(req.target()),
                     std::string(req[http::field::authorization]), std::string(req["X-Device-ID"]), req.body()};
      const std::string_view host_header = req[http::field::host];
      const std::string base =
          scheme() + "://" + (plausible_host(host_header) ? std::string(host_header) : listen_authority());
      HttpResponse r = rest.handle(hr, base);
      // A long poll without an outcome is held, asking again, until it has one or the hold time is over.
      const auto hold_until = std::chrono::steady_clock::now() + kLongPollHold;
      while (r.hold && std::chrono::steady_clock::now() < hold_until) {
        beast::get_lowest_layer(stream).expires_after(kLongPollHold + 30s);
        asio::steady_timer step(io, kLongPollStep);
        co_await step.async_wait(kUseTuple);
        r = rest.handle(hr, base);
      }
      // Only the method, the path and the status: bodies, queries and headers may carry secrets.
      spdlog::info("{} {} -> {}", hr.method, hr.target.substr(0, hr.target.find('?')), r.status);
      beast::get_lowest_layer(stream).expires_after(30s);
      co_await write_response(stream, req, r);
      if (!req.keep_alive()) break;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  template <class Stream>
  asio::awaitable<void> refuse_upgrade(Stream& stream, const http::request<http::string_body>& req, unsigned status,
                                       std::string_view text) {
    spdlog::info("upgrade {} refused with {}", std::string(req.target()), status);
    HttpResponse r;
    r.status = status;
    r.body = R"({"error":")" + std::string(text) + R"("})";
    co_await write_response(stream, req, r);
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

    beast::get_lowest_layer(stream).expires_never();
    auto conn = std::make_shared<WsConn<Stream>>(std::move(stream), io.get_executor());
    conn->ws.read_message_max(kMaxMessage);
    conn->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    conn->ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zv-devserver"); }));
    auto [ec] = co_await conn->ws.async_accept(req, kUseTuple);
    if (ec) co_return;

    std::weak_ptr<WsConn<Stream>> weak = conn;
    const auto link_id = hub.attach((*owner)->user_id, *device,
                                    Link{[weak](std::string frame) {
                                           if (auto c = weak.lock(); c && !c->closing && !c->dead) {
                                             c->outbox.push_back(std::move(frame));
                                             c->poke();
                                           }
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
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::base_url() const { return impl_->scheme() + "://" + impl_->listen_authority(); }

void Server::run() { impl_->io.run(); }

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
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
