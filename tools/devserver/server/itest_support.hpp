#pragma once
// For integration tests of the development server: a blocking client (HTTP requests and signaling sockets
// over plain TCP or TLS, each operation bounded by a generous time-out, on an io_context of its own: one
// client a thread) and a fixture that runs a server on loopback with the steps most tests begin with.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages/signaling_messages.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::devserver::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
namespace bj = boost::json;
namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A guard against a hung server, not a speed limit: a loaded machine running sanitizer builds is slow.
constexpr auto kOpTimeout = 45s;

// Runs one asynchronous operation on `io` to its end; the stream's own expiry bounds the wait.
template <class Init>
beast::error_code run_op(asio::io_context& io, Init&& init) {
  std::optional<beast::error_code> result;
  init([&](beast::error_code ec, auto&&...) { result = ec; });
  io.restart();
  io.run();
  return result.value_or(asio::error::timed_out);
}

struct HttpResult {
  unsigned status = 0;
  std::string body;
  bj::object json() const { return bj::parse(body).as_object(); }
};

// A client for one server address, plain or TLS, connecting from `source` (another loopback address
// stands in for another client).
class Client {
 public:
  Client(std::uint16_t port, const TestPki* pki, std::string source = "127.0.0.1")
      : port_(port), tls_(pki != nullptr), source_(std::move(source)) {
    if (pki) {
      ctx_.load_verify_file(pki->ca.string());
      ctx_.set_verify_mode(ssl::verify_peer);
    }
  }

  http::request<http::string_body> request(http::verb method, const std::string& target, const std::string& body = {},
                                           const std::string& token = {}) const {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    return req;
  }
  HttpResult send(http::request<http::string_body> req) {
    return tls_ ? exchange(connect_tls(), req) : exchange(connect_plain(), req);
  }
  HttpResult http(http::verb method, const std::string& target, const std::string& body = {},
                  const std::string& token = {}) {
    return send(request(method, target, body, token));
  }
  // A connection that sends nothing; closed when the socket is destroyed.
  tcp::socket idle_connection() { return connect_plain().release_socket(); }
  HttpResult post(const std::string& target, const bj::object& body, const std::string& token = {}) {
    return http(http::verb::post, target, bj::serialize(body), token);
  }

  // A signaling socket; its upgrade status is 101 when the upgrade was taken.
  class Socket {
   public:
    virtual ~Socket() = default;
    unsigned upgrade_status = 0;
    virtual void send_text(const std::string& text) = 0;
    // The next frame, decoded; a failed test when none comes in time or it does not decode.
    messages::ServerToClientMsg read() {
      auto msg = messages::decode_server_msg(read_text());
      EXPECT_TRUE(msg) << (msg ? "" : msg.error().message);
      return msg ? *msg : messages::ServerToClientMsg{s2c::Error{"unreadable", ""}};
    }
    template <class T>
    T read_as() {
      auto msg = read();
      const T* m = std::get_if<T>(&msg);
      EXPECT_TRUE(m) << "unexpected message index " << msg.index();
      return m ? *m : T{};
    }
    void send(const messages::ClientToServerMsg& msg) { send_text(messages::encode_client_msg(msg)); }
    // Sends `msg` with extra members the client has no business setting, to see them ignored.
    void send_forged(const messages::ClientToServerMsg& msg, const std::string& extra_members) {
      std::string text = messages::encode_client_msg(msg);
      text.insert(text.size() - 1, "," + extra_members);
      send_text(text);
    }
    // A ping answered proves the server has handled everything this socket sent before.
    void sync() {
      send(c2s::Ping{42});
      EXPECT_EQ(read_as<s2c::Pong>().client_ts_ms, 42);
    }
    virtual std::string read_text() = 0;
    // Drops the connection without a closing handshake.
    virtual void drop() = 0;
    // True when the server ends the connection (after any frames still on their way) in time.
    virtual bool ends() = 0;
  };

  std::unique_ptr<Socket> socket(const std::string& token, const std::string& device_id) {
    if (tls_) return open_socket(connect_tls(), token, device_id);
    return open_socket(connect_plain(), token, device_id);
  }

 private:
  template <class Stream>
  class SocketImpl : public Socket {
   public:
    SocketImpl(asio::io_context& io, Stream stream) : io_(io), ws_(std::move(stream)) {}
    void send_text(const std::string& text) override {
      beast::get_lowest_layer(ws_).expires_after(kOpTimeout);
      ws_.text(true);
      EXPECT_FALSE(run_op(io_, [&](auto h) { ws_.async_write(asio::buffer(text), h); }));
    }
    std::string read_text() override {
      beast::get_lowest_layer(ws_).expires_after(kOpTimeout);
      beast::flat_buffer buffer;
      const auto ec = run_op(io_, [&](auto h) { ws_.async_read(buffer, h); });
      EXPECT_FALSE(ec) << ec.message();
      return beast::buffers_to_string(buffer.data());
    }
    bool ends() override {
      beast::get_lowest_layer(ws_).expires_after(kOpTimeout);
      for (;;) {
        beast::flat_buffer buffer;
        const auto ec = run_op(io_, [&](auto h) { ws_.async_read(buffer, h); });
        if (ec) return ec != beast::error::timeout && ec != asio::error::timed_out;
      }
    }
    void drop() override {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    asio::io_context& io_;
    websocket::stream<Stream> ws_;
  };

  beast::tcp_stream connect_plain() {
    beast::tcp_stream stream(io_);
    stream.socket().open(tcp::v4());
    stream.socket().bind({asio::ip::make_address(source_), 0});
    stream.expires_after(kOpTimeout);
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port_);
    EXPECT_FALSE(run_op(io_, [&](auto h) { stream.async_connect(ep, h); }));
    return stream;
  }
  ssl::stream<beast::tcp_stream> connect_tls() {
    ssl::stream<beast::tcp_stream> stream(connect_plain(), ctx_);
    stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    beast::get_lowest_layer(stream).expires_after(kOpTimeout);
    const auto ec = run_op(io_, [&](auto h) { stream.async_handshake(ssl::stream_base::client, h); });
    EXPECT_FALSE(ec) << "TLS handshake: " << ec.message();
    return stream;
  }

  template <class Stream>
  HttpResult exchange(Stream stream, http::request<http::string_body>& req) {
    beast::get_lowest_layer(stream).expires_after(kOpTimeout);
    EXPECT_FALSE(run_op(io_, [&](auto h) { http::async_write(stream, req, h); }));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    EXPECT_FALSE(run_op(io_, [&](auto h) { http::async_read(stream, buffer, res, h); }));
    return HttpResult{res.result_int(), res.body()};
  }

  template <class Stream>
  std::unique_ptr<Socket> open_socket(Stream stream, const std::string& token, const std::string& device_id) {
    auto s = std::make_unique<SocketImpl<Stream>>(io_, std::move(stream));
    s->ws_.set_option(websocket::stream_base::decorator([token, device_id](websocket::request_type& req) {
      if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
      if (!device_id.empty()) req.set("X-Device-ID", device_id);
    }));
    websocket::response_type res;
    beast::get_lowest_layer(s->ws_).expires_after(kOpTimeout);
    run_op(io_, [&](auto h) { s->ws_.async_handshake(res, "127.0.0.1", "/ws/device", h); });
    s->upgrade_status = res.result_int();
    return s;
  }

  asio::io_context io_;
  ssl::context ctx_{ssl::context::tls_client};
  std::uint16_t port_;
  bool tls_;
  std::string source_;
};

struct Account {
  std::string token;
  std::string device_id;
};

inline c2s::RegisterPresence presence(const std::string& device_id, const std::string& name) {
  c2s::RegisterPresence p;
  p.device_id = Uuid::parse(device_id).value();
  p.device_name = name;
  p.platform = messages::DevicePlatform::linux;
  p.role = messages::DeviceRole::both;
  p.os_version = "12";
  p.screen_width = 1920;
  p.screen_height = 1080;
  p.max_fps = 60;
  p.identity_pubkey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  return p;
}

// A server on loopback, plain or TLS, with a client for it and the steps most tests begin with. The
// server runs once the fixture is made; start() again after changing options_ (the database stays).
class ServerFixture {
 protected:
  ServerFixture(const std::string& name, bool tls) : dir_(scratch_dir(name + (tls ? "_tls" : "_plain"))) {
    auto setup = loopback_server_setup(dir_, tls);
    options_ = std::move(setup.options);
    pki_ = std::move(setup.pki);
    EXPECT_TRUE(!pki_ || pki_->ok) << "openssl could not make the test certificates";
    options_.turn_secret = "turn-test-secret";
    options_.turn_urls = {"turn:127.0.0.1:3478?transport=udp"};
    start();
  }
  ~ServerFixture() {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void start() {
    server_.reset();
    server_.emplace(options_);
    client_.emplace(server_->port(), pki_ ? &*pki_ : nullptr);
  }

  // Registers `email` with the code from send-code, as a user would.
  HttpResult register_account(const std::string& email, const std::string& password, const std::string& device) {
    EXPECT_EQ(client_->post("/api/v1/auth/register/send-code", {{"email", email}}).status, 200u);
    const auto code = client_->http(http::verb::get, "/test/registration-code?email=" + email);
    EXPECT_EQ(code.status, 200u);
    return client_->post("/api/v1/auth/register", {{"email", email},
                                                   {"password", password},
                                                   {"display_name", email},
                                                   {"device_id", device},
                                                   {"verification_code", code.json()["code"]}});
  }
  Account login(const std::string& email, const std::string& password, const std::string& device) {
    const auto r = client_->post("/api/v1/auth/login", {{"email", email}, {"password", password}, {"device_id", device}});
    EXPECT_EQ(r.status, 200u) << r.body;
    const auto auth = messages::read_auth_response(r.body);
    if (!auth) return {};
    return Account{auth->access_token, auth->device_id ? auth->device_id->to_string() : device};
  }
  // An account with `devices` signed in on it.
  std::vector<Account> account(const std::string& email, std::initializer_list<std::string> devices) {
    EXPECT_EQ(register_account(email, "password1", *devices.begin()).status, 200u);
    std::vector<Account> out;
    for (const auto& d : devices) out.push_back(login(email, "password1", d));
    return out;
  }
  // A socket of `a` that registered its presence, with the welcome and the device list read.
  std::unique_ptr<Client::Socket> online(const Account& a, const std::string& name,
                                         std::vector<messages::DeviceInfo>* list = nullptr) {
    auto s = client_->socket(a.token, a.device_id);
    EXPECT_EQ(s->upgrade_status, 101u);
    s->send(presence(a.device_id, name));
    EXPECT_EQ(s->read_as<s2c::Welcome>().device_id.to_string(), a.device_id);
    auto sync = s->read_as<s2c::DeviceListSync>();
    if (list) *list = sync.devices;
    return s;
  }

  std::filesystem::path dir_;
  std::optional<TestPki> pki_;
  Options options_;
  std::optional<RunningServer> server_;
  std::optional<Client> client_;
};

}  // namespace zv::devserver::testing
