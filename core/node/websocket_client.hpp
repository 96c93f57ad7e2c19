#pragma once
// A WebSocket client connection for "ws://" and "wss://" URLs that carries text frames: name resolution, TCP,
// TLS verified against the trust store and the host name, and the opening handshake with extra header fields.
//
// Every operation of one connection must run on the strand of the coroutine that connected it; one read and one
// write may be outstanding at the same time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/error.hpp"

namespace zv::node {

struct WebSocketUrl {
  bool tls = false;
  std::string host;       // for resolution, the TLS server name and the certificate check
  std::string port;       // decimal, the scheme's default when the URL gives none
  std::string host_field; // the Host header: host, and ":port" when the URL gives one
  std::string target;     // path and query, "/" at least
};

// A "ws://" or "wss://" URL (scheme in any letter case) with a host; anything else is refused with a text that
// says why.
Result<WebSocketUrl> parse_websocket_url(std::string_view url);

// Whether text may stand as an HTTP header value: no control character but tab.
bool is_header_value(std::string_view text);

struct WebSocketSettings {
  // PEM file of trust anchors used instead of the system store; empty for the system store.
  std::string ca_file;
  // Bounds resolution and TCP and TLS set-up together, and then the opening handshake.
  std::chrono::milliseconds connect_timeout{10'000};
  std::size_t max_message_bytes = 4 << 20;
};

// A failed connection: the client's description, and the HTTP status when the server refused the upgrade.
struct WebSocketConnectError {
  std::string message;
  unsigned http_status = 0;
};

// How a read ended without a frame: end_of_stream for a close from the server or the stream's end (also after
// close()), otherwise a read error.
struct WebSocketReadEnd {
  bool end_of_stream = false;
  std::string message;
};

struct WebSocketFrame {
  bool text = false;  // a text message; anything else (binary) is only a sign of life
  std::string payload;
};

class WebSocketConnection {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  using Connected = std::expected<std::shared_ptr<WebSocketConnection>, WebSocketConnectError>;

  static boost::asio::awaitable<Connected> connect(WebSocketUrl url, Headers headers, WebSocketSettings settings);
  ~WebSocketConnection();

  boost::asio::awaitable<Status> send_text(std::string text);
  boost::asio::awaitable<std::expected<WebSocketFrame, WebSocketReadEnd>> read();
  // Called for every control frame (ping, pong, close) that a read meets.
  void on_control_frame(std::function<void()> observer);
  // Closes the socket at once, without a closing handshake; a pending read ends as the end of the stream.
  void close();

  struct Impl;

 private:
  explicit WebSocketConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::node
