// The server end to end over loopback: REST, presence, session setup and relay, over ws:// and wss://
// (with a test CA made here with the openssl tool), and a restart on the same database.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/messages/signaling_messages.hpp"
#include "tools/devserver/server/server.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::devserver {
namespace {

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
using testing::RunningServer;
using testing::scratch_dir;
using testing::TestPki;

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

// A client for one server address, plain or TLS.
class Client {
 public:
  Client(std::uint16_t port, const TestPki* pki) : port_(port), tls_(pki != nullptr) {
    if (pki) {
      ctx_.load_verify_file(pki->ca.string());
      ctx_.set_verify_mode(ssl::verify_peer);
    }
  }

  HttpResult http(http::verb method, const std::string& target, const std::string& body = {},
                  const std::string& token = {}) {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    return tls_ ? exchange(connect_tls(), req) : exchange(connect_plain(), req);
  }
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
    void drop() override {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    asio::io_context& io_;
    websocket::stream<Stream> ws_;
  };

  beast::tcp_stream connect_plain() {
    beast::tcp_stream stream(io_);
    stream.expires_after(kOpTimeout);
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port_);
    EXPECT_FALSE(run_op(io_, [&](auto h) { stream.async_connect(ep, h); }));
    return stream;
  }
  beast::ssl_stream<beast::tcp_stream> connect_tls() {
    beast::ssl_stream<beast::tcp_stream> stream(connect_plain(), ctx_);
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
};

struct Account {
  std::string token;
  std::string device_id;
};

c2s::RegisterPresence presence(const std::string& device_id, const std::string& name) {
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

class DevserverTest : public ::testing::TestWithParam<bool> {
 protected:
  DevserverTest() : dir_(scratch_dir(std::string("itest_") + (GetParam() ? "tls" : "plain"))) {
    options_.port = 0;
    options_.db_path = (dir_ / "state.sqlite3").string();
    options_.test_endpoints = true;
    options_.turn_secret = "turn-test-secret";
    options_.turn_urls = {"turn:127.0.0.1:3478?transport=udp"};
    if (GetParam()) {
      pki_.emplace(dir_);
      EXPECT_TRUE(pki_->ok) << "openssl could not make the test certificates";
      options_.tls_cert = pki_->cert.string();
      options_.tls_key = pki_->key.string();
    }
    start();
  }
  ~DevserverTest() override {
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

constexpr const char* kDevA1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kDevA2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kDevB1 = "33333333-3333-4333-8333-333333333333";

TEST_P(DevserverTest, SignInCallsAnswerAsClientsExpect) {
  ASSERT_EQ(register_account("ann@example.com", "password1", kDevA1).status, 200u);
  EXPECT_EQ(register_account("ann@example.com", "password2", kDevA2).status, 409u);
  EXPECT_EQ(client_->post("/api/v1/auth/login", {{"email", "ann@example.com"}, {"password", "wrong-one"}}).status,
            401u);
  HttpResult last;
  for (int i = 0; i < 6; ++i) {
    last = client_->post("/api/v1/auth/login", {{"email", "ann@example.com"}, {"password", "wrong-one"}});
  }
  ASSERT_EQ(last.status, 429u);
  EXPECT_GT(last.json()["retry_after_secs"].as_int64(), 0);
  EXPECT_TRUE(last.json()["error"].is_string());
  EXPECT_EQ(client_->http(http::verb::get, "/healthz").status, 200u);
}

TEST_P(DevserverTest, UpgradeChecksTokenAndDevice) {
  const auto a = account("a@example.com", {kDevA1});
  account("b@example.com", {kDevB1});
  // A sign-in without a device gives a token that is bound to none.
  const auto unbound = messages::read_auth_response(
      client_->post("/api/v1/auth/login", {{"email", "a@example.com"}, {"password", "password1"}}).body);
  ASSERT_TRUE(unbound);
  struct Case {
    const char* what;
    std::string token, device;
    unsigned status;
  };
  const Case cases[] = {
      {"unknown token", "0123", kDevA1, 401},
      {"no token", "", kDevA1, 401},
      {"no device header", a[0].token, "", 400},
      {"token of another device", a[0].token, kDevA2, 403},
      {"device of another account", unbound->access_token, kDevB1, 403},
      {"new device on an unbound token", unbound->access_token, kDevA2, 101},
      {"accepted", a[0].token, kDevA1, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(client_->socket(c.token, c.device)->upgrade_status, c.status) << c.what;

  FaultHooks refuse;
  refuse.refuse_upgrade_status = 500;
  server_->server().set_faults(refuse);
  EXPECT_EQ(client_->socket(a[0].token, kDevA1)->upgrade_status, 500u);
}

TEST_P(DevserverTest, PresenceSessionSetupAndRelay) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  auto host = online(a[0], "Host");
  std::vector<messages::DeviceInfo> list;
  auto caller = online(a[1], "Caller", &list);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& d : list) EXPECT_TRUE(d.online) << d.device_name;
  const auto seen = host->read_as<s2c::DeviceStateChanged>().device;
  EXPECT_EQ(seen.device_id.to_string(), kDevA2);
  EXPECT_EQ(seen.device_name, "Caller");
  EXPECT_TRUE(seen.online);

  caller->send(c2s::Ping{-7});
  EXPECT_EQ(caller->read_as<s2c::Pong>().client_ts_ms, -7);

  caller->send(c2s::DialSession{Uuid::parse(kDevA1).value(), 30, messages::StreamQualityPreset::office_sharp, true});
  const auto incoming = host->read_as<s2c::SessionIncoming>();
  EXPECT_EQ(incoming.caller_device.device_id.to_string(), kDevA2);
  EXPECT_EQ(incoming.preferred_fps, 30);
  EXPECT_EQ(incoming.quality_preset, messages::StreamQualityPreset::office_sharp);
  EXPECT_TRUE(incoming.enable_audio);
  EXPECT_EQ(incoming.turn.urls, options_.turn_urls);
  EXPECT_TRUE(incoming.turn.username.ends_with(":" + std::string(kDevA1)));
  EXPECT_FALSE(incoming.turn.credential.empty());
  EXPECT_GT(incoming.policy.relay_max_kbps, 0u);
  const Uuid sid = incoming.session_id;

  host->send(c2s::AcceptSession{sid});
  const auto ready = caller->read_as<s2c::SessionReady>();
  EXPECT_EQ(ready.session_id, sid);
  EXPECT_EQ(ready.host_device.device_name, "Host");
  EXPECT_TRUE(ready.turn.username.ends_with(":" + std::string(kDevA2)));

  // Every relayed sender is the socket's own device, whatever the frame claims.
  const std::string forged = std::string(R"("from_device_id":")") + kDevB1 + R"(","from_device_name":"Mallory")";
  host->send_forged(c2s::RtcSdp{sid, Uuid::parse(kDevA2).value(), "offer", "v=0\r\n", "pk", "sig"}, forged);
  const auto sdp = caller->read_as<s2c::RtcSdp>();
  EXPECT_EQ(sdp.from_device_id.to_string(), kDevA1);
  EXPECT_EQ(sdp.sdp_type, "offer");
  EXPECT_EQ(sdp.sdp, "v=0\r\n");
  EXPECT_EQ(sdp.sdp_sig, "sig");

  caller->send_forged(c2s::RtcIceCandidate{sid, Uuid::parse(kDevA1).value(), "candidate:1 1 udp 1 127.0.0.1 9 typ host",
                                           "0", 0},
                      forged);
  const auto cand = host->read_as<s2c::RtcIceCandidate>();
  EXPECT_EQ(cand.from_device_id.to_string(), kDevA2);
  EXPECT_EQ(cand.sdp_mid, std::optional<std::string>("0"));
  EXPECT_EQ(cand.sdp_mline_index, std::optional<std::uint16_t>(0));

  const std::string payload = R"({"path":"/tmp/\"q\"\\x"})";
  caller->send_forged(c2s::PeerRpc{Uuid::parse(kDevA1).value(), "req-1", "fs.list", payload}, forged);
  const auto rpc = host->read_as<s2c::PeerRpcIncoming>();
  EXPECT_EQ(rpc.from_device_id.to_string(), kDevA2);
  EXPECT_EQ(rpc.from_device_name, "Caller");
  EXPECT_EQ(rpc.payload_json, payload);
  host->send_forged(c2s::PeerRpcReply{Uuid::parse(kDevA2).value(), "req-1", true, "{}"}, forged);
  const auto result = caller->read_as<s2c::PeerRpcResult>();
  EXPECT_EQ(result.from_device_id.to_string(), kDevA1);
  EXPECT_EQ(result.request_id, "req-1");
  EXPECT_TRUE(result.ok);

  // The caller's socket drops: the host hears of it for the session and for the device.
  caller->drop();
  const auto ended = host->read_as<s2c::SessionEnded>();
  EXPECT_EQ(ended.session_id, sid);
  EXPECT_EQ(ended.reason, "peer_disconnected");
  const auto offline = host->read_as<s2c::DeviceStateChanged>().device;
  EXPECT_EQ(offline.device_id.to_string(), kDevA2);
  EXPECT_FALSE(offline.online);
}

TEST_P(DevserverTest, TrafficNeverCrossesAccounts) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  const auto b = account("b@example.com", {kDevB1});
  auto host = online(a[0], "Host");
  auto caller = online(a[1], "Caller");
  host->read_as<s2c::DeviceStateChanged>();
  auto intruder = online(b[0], "Intruder");

  caller->send(c2s::DialSession{Uuid::parse(kDevA1).value(), 60, messages::StreamQualityPreset::balanced, false});
  const Uuid sid = host->read_as<s2c::SessionIncoming>().session_id;

  const Uuid victim = Uuid::parse(kDevA1).value();
  intruder->send(c2s::DialSession{victim, 60, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "forbidden");
  intruder->send(c2s::RtcSdp{sid, victim, "answer", "v=0", "", ""});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "forbidden");
  intruder->send(c2s::AcceptSession{sid});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "unknown_session");
  intruder->send(c2s::EndSession{sid, "client_hangup"});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "unknown_session");
  intruder->send(c2s::PeerRpc{victim, "r", "fs.list", "{}"});
  intruder->send(c2s::PeerRpcReply{victim, "r", true, "{}"});
  intruder->sync();

  // Nothing of that reached account a: the next frame the host gets is its own pong.
  host->sync();
  caller->sync();
}

TEST_P(DevserverTest, StateSurvivesARestart) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  online(a[0], "Kept name");
  start();
  // Account, tokens and device records come back from the database; presence does not.
  std::vector<messages::DeviceInfo> list;
  auto second = online(a[1], "Second", &list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].device_id.to_string(), kDevA1);
  EXPECT_EQ(list[0].device_name, "Kept name");
  EXPECT_EQ(list[0].screen_width, 1920);
  EXPECT_FALSE(list[0].online);
  EXPECT_EQ(client_->socket(a[0].token, kDevA1)->upgrade_status, 101u);
  EXPECT_EQ(login("a@example.com", "password1", kDevA1).device_id, kDevA1);
  EXPECT_EQ(client_->post("/api/v1/auth/login", {{"email", "a@example.com"}, {"password", "other-pass"}}).status,
            401u);
}

INSTANTIATE_TEST_SUITE_P(Transports, DevserverTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace zv::devserver
