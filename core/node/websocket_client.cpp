#include "core/node/websocket_client.hpp"

#include <openssl/ssl.h>

#include <optional>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/node/url_parts.hpp"

namespace zv::node {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

using PlainSocket = websocket::stream<beast::tcp_stream>;
// Asio's own TLS stream: Beast 1.81's ssl_stream declares its teardown hook twice, which clang rejects.
using TlsSocket = websocket::stream<ssl::stream<beast::tcp_stream>>;

bool is_end_of_stream(const beast::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

WebSocketConnectError connect_error(const beast::error_code& ec) { return WebSocketConnectError{ec.message(), 0}; }

}  // namespace

struct WebSocketConnection::Impl {
  std::shared_ptr<ssl::context> tls_context;
  std::variant<std::unique_ptr<PlainSocket>, std::unique_ptr<TlsSocket>> socket;
  beast::flat_buffer buffer;
  std::function<void()> control_observer;
  // Set when close() ran, so that the read it ends counts as the end of the stream.
  bool closed = false;

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& s) -> decltype(auto) { return f(*s); }, socket);
  }
};

Result<WebSocketUrl> parse_websocket_url(std::string_view text) {
  auto parts = split_url(text);
  if (!parts) return fail("invalid WebSocket URL: " + parts.error().message);
  WebSocketUrl out;
  if (parts->scheme == "wss") {
    out.tls = true;
  } else if (parts->scheme != "ws") {
    return fail("invalid WebSocket URL: unsupported scheme `" + parts->scheme + "`");
  }
  out.host = std::move(parts->host);
  out.port = parts->port ? std::to_string(*parts->port) : (out.tls ? "443" : "80");
  out.host_field = std::move(parts->host_field);
  out.target = std::move(parts->target);
  return out;
}

bool is_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

WebSocketConnection::WebSocketConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketConnection::~WebSocketConnection() = default;

namespace {

// The opening handshake over a stream that is ready for it (TCP, or TLS after its handshake).
template <class Socket>
asio::awaitable<std::optional<WebSocketConnectError>> open(Socket& ws, const WebSocketUrl& url,
                                                           const WebSocketConnection::Headers& headers,
                                                           const WebSocketSettings& settings) {
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = settings.connect_timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  ws.set_option(websocket::stream_base::decorator([&headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  ws.read_message_max(settings.max_message_bytes);
  ws.text(true);
  websocket::response_type response;
  const auto [ec] = co_await ws.async_handshake(response, url.host_field, url.target, kAsTuple);
  if (ec == websocket::error::upgrade_declined) {
    co_return WebSocketConnectError{"upgrade refused with HTTP " + std::to_string(response.result_int()),
                                    response.result_int()};
  }
  if (ec) co_return connect_error(ec);
  co_return std::nullopt;
}

std::shared_ptr<ssl::context> tls_context(const WebSocketSettings& settings, beast::error_code& ec) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  if (settings.ca_file.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->load_verify_file(settings.ca_file, ec);
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

asio::awaitable<WebSocketConnection::Connected> WebSocketConnection::connect(WebSocketUrl url, Headers headers,
                                                                              WebSocketSettings settings) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  beast::tcp_stream stream(executor);
  stream.expires_after(settings.connect_timeout);
  const auto [resolve_ec, endpoints] = co_await resolver.async_resolve(url.host, url.port, kAsTuple);
  if (resolve_ec) co_return std::unexpected(connect_error(resolve_ec));
  const auto [connect_ec, endpoint] = co_await stream.async_connect(endpoints, kAsTuple);
  if (connect_ec) co_return std::unexpected(connect_error(connect_ec));
  (void)endpoint;

  auto impl = std::make_unique<Impl>();
  if (!url.tls) {
    auto ws = std::make_unique<PlainSocket>(std::move(stream));
    if (auto failed = co_await open(*ws, url, headers, settings)) co_return std::unexpected(std::move(*failed));
    impl->socket = std::move(ws);
  } else {
    beast::error_code ctx_ec;
    impl->tls_context = tls_context(settings, ctx_ec);
    if (ctx_ec) co_return std::unexpected(WebSocketConnectError{"TLS trust store: " + ctx_ec.message()});
    auto ws = std::make_unique<TlsSocket>(std::move(stream), *impl->tls_context);
    auto& tls = ws->next_layer();
    beast::error_code ip_ec;
    asio::ip::make_address(url.host, ip_ec);
    // A server name goes out only for a name; certificates of an address are checked against the address.
    if (ip_ec && !SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
      co_return std::unexpected(WebSocketConnectError{"TLS server name could not be set"});
    }
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    const auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kAsTuple);
    if (tls_ec) co_return std::unexpected(connect_error(tls_ec));
    if (auto failed = co_await open(*ws, url, headers, settings)) co_return std::unexpected(std::move(*failed));
    impl->socket = std::move(ws);
  }
  co_return std::shared_ptr<WebSocketConnection>(new WebSocketConnection(std::move(impl)));
}

asio::awaitable<Status> WebSocketConnection::send_text(std::string text) {
  auto write = impl_->visit([&](auto& ws) { return ws.async_write(asio::buffer(text), kAsTuple); });
  const auto [ec, written] = co_await std::move(write);
  (void)written;
  if (ec) co_return fail(ec.message());
  co_return Status{};
}

asio::awaitable<std::expected<WebSocketFrame, WebSocketReadEnd>> WebSocketConnection::read() {
  impl_->buffer.clear();
  auto read = impl_->visit([&](auto& ws) { return ws.async_read(impl_->buffer, kAsTuple); });
  const auto [ec, bytes] = co_await std::move(read);
  (void)bytes;
  if (ec) co_return std::unexpected(WebSocketReadEnd{impl_->closed || is_end_of_stream(ec), ec.message()});
  const bool is_text = impl_->visit([](auto& ws) { return ws.got_text(); });
  co_return WebSocketFrame{is_text, beast::buffers_to_string(impl_->buffer.cdata())};
}

void WebSocketConnection::on_control_frame(std::function<void()> observer) {
  impl_->control_observer = std::move(observer);
  impl_->visit([this](auto& ws) {
    ws.control_callback([impl = impl_.get()](websocket::frame_type, beast::string_view) {
      if (impl->control_observer) impl->control_observer();
    });
  });
}

void WebSocketConnection::close() {
  impl_->closed = true;
  beast::error_code ignored;
  impl_->visit([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
}

}  // namespace zv::node
