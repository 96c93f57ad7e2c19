#pragma once
// coturn serving TURN over UDP, TCP and TLS at once (UDP and TCP on one port, TLS on another) with a certificate
// from a test CA, on loopback or on an address inside a network namespace the test made (header only, no test
// framework). The server ends with the object.
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/ice/test_support/netns.hpp"
#include "core/ice/test_support/test_ca.hpp"
#include "core/ice/url.hpp"
#include "core/stun/message.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace zv::ice::testing {

class CoturnRelays {
 public:
  struct Options {
    std::string ip = "127.0.0.1";
    std::string netns;                // empty: this process's namespace
    std::vector<std::string> extra;   // further turnserver options
  };

  // Starts the server with a certificate of `ca` for `ip` and "localhost"; error() tells when it did not come up.
  CoturnRelays(TestCa& ca, Options options) : options_(std::move(options)) {
    const auto issued = ca.issue("turn", {"localhost"}, {options_.ip});
    if (issued.cert.empty()) {
      error_ = "cannot issue the server certificate";
      return;
    }
    if (!in_namespace([&] { pick_ports(); })) return;
    if (port_ == 0) {
      error_ = "no free ports for the server";
      return;
    }
    char dir_template[] = "/tmp/zv-coturn-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::vector<std::string> args;
    if (!options_.netns.empty()) args = {"/usr/sbin/ip", "netns", "exec", options_.netns};
    const std::vector<std::string> server = {
        "/usr/bin/turnserver", "-n", "--no-cli", "--listening-ip", options_.ip, "--relay-ip", options_.ip,
        "--listening-port", std::to_string(port_), "--tls-listening-port", std::to_string(tls_port_),
        "--cert", issued.cert, "--pkey", issued.key, "--allow-loopback-peers", "--lt-cred-mech", "--user",
        std::string(turn::testing::kTurnUser) + ":" + turn::testing::kTurnPassword, "--realm",
        turn::testing::kTurnRealm, "--no-dtls", "--no-stdout-log", "--simple-log", "--log-file", dir_ + "/turn.log",
        "--pidfile", dir_ + "/turn.pid", "--db", dir_ + "/turndb", "--no-software-attribute"};
    args.insert(args.end(), server.begin(), server.end());
    args.insert(args.end(), options_.extra.begin(), options_.extra.end());
    process_ = std::make_unique<turn::testing::ChildProcess>(std::move(args));
    if (!process_->started()) {
      error_ = "cannot start turnserver";
      return;
    }
    bool ready = false;
    if (!in_namespace([&] { ready = wait_ready(); })) return;
    if (!ready) error_ = "turnserver did not come up on " + options_.ip;
  }
  ~CoturnRelays() {
    process_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  CoturnRelays(const CoturnRelays&) = delete;
  CoturnRelays& operator=(const CoturnRelays&) = delete;

  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  std::uint16_t tls_port() const { return tls_port_; }

  // The server's URLs with the test credentials; `host` as written in the URL (the server's IP by default).
  Url turn_udp() const { return url("turn:" + options_.ip + ":" + std::to_string(port_) + "?transport=udp"); }
  Url turn_tcp() const { return url("turn:" + options_.ip + ":" + std::to_string(port_) + "?transport=tcp"); }
  Url turns(const std::string& host = {}) const {
    return url("turns:" + (host.empty() ? options_.ip : host) + ":" + std::to_string(tls_port_) + "?transport=tcp");
  }
  Url stun() const { return url("stun:" + options_.ip + ":" + std::to_string(port_)); }

 private:
  static Url url(const std::string& text) {
    Url parsed = *Url::parse_url(text);
    parsed.username = turn::testing::kTurnUser;
    parsed.password = turn::testing::kTurnPassword;
    return parsed;
  }

  template <class Body>
  bool in_namespace(Body body) {
    if (options_.netns.empty()) {
      body();
      return true;
    }
    const std::string failure = run_in_namespace(options_.netns, body);
    if (!failure.empty()) error_ = failure;
    return failure.empty();
  }

  // Two ports free on the server's address: one for both UDP and TCP, one for TLS.
  void pick_ports() {
    namespace asio = boost::asio;
    asio::io_context io;
    const auto ip = asio::ip::make_address(options_.ip);
    for (int attempt = 0; attempt < 20 && (port_ == 0 || tls_port_ == 0); ++attempt) {
      boost::system::error_code ec;
      asio::ip::tcp::acceptor tcp(io);
      tcp.open(ip.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
      if (!ec) tcp.bind({ip, 0}, ec);
      if (ec) return;
      const std::uint16_t candidate = tcp.local_endpoint().port();
      asio::ip::udp::socket udp(io);
      udp.open(ip.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), ec);
      if (!ec) udp.bind({ip, candidate}, ec);
      if (ec) continue;
      // coturn also listens one above each port for its alternative service.
      asio::ip::tcp::acceptor next(io);
      next.open(ip.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
      if (!ec) next.bind({ip, static_cast<std::uint16_t>(candidate + 1)}, ec);
      if (ec) continue;
      (port_ == 0 ? port_ : tls_port_) = candidate;
    }
  }

  // Polls until both the UDP service answers a Binding request and the TLS port takes a connection.
  bool wait_ready() {
    namespace asio = boost::asio;
    asio::io_context io;
    const auto ip = asio::ip::make_address(options_.ip);
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(ip.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), 0));
    socket.non_blocking(true);
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto request = stun::Message::create(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                                           stun::new_transaction_id());
      boost::system::error_code ec;
      socket.send_to(asio::buffer(request.raw().data(), request.raw().size()), {ip, port_}, 0, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::array<std::uint8_t, 1500> buffer{};
      asio::ip::udp::endpoint from;
      if (socket.receive_from(asio::buffer(buffer), from, 0, ec) == 0 || ec) continue;
      asio::ip::tcp::socket tls(io);
      tls.connect({ip, tls_port_}, ec);
      if (!ec) return true;
    }
    return false;
  }

  Options options_;
  std::string error_;
  std::string dir_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
  std::unique_ptr<turn::testing::ChildProcess> process_;
};

}  // namespace zv::ice::testing
