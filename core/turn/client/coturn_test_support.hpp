#pragma once
// coturn on loopback for integration tests: started on free ports with long-term credentials, loopback peers
// allowed, and stopped (by its pid) when the fixture goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include "core/stun/message.hpp"

extern char** environ;

namespace zv::turn::testing {

inline constexpr const char* kTurnUser = "zvuser";
inline constexpr const char* kTurnPassword = "zv-test-only-password";
inline constexpr const char* kTurnRealm = "zv.test";

// A free UDP port on 127.0.0.1 at the time of asking.
inline std::uint16_t free_udp_port() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return socket.local_endpoint().port();
}

class Coturn {
 public:
  // Starts turnserver with extra options; fails the test when it does not answer a Binding request.
  explicit Coturn(std::vector<std::string> extra = {}) : port_(free_udp_port()) {
    char dir_template[] = "/tmp/zv-coturn-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::vector<std::string> args = {"/usr/bin/turnserver", "-n", "--no-cli", "--listening-ip", "127.0.0.1",
                                     "--relay-ip", "127.0.0.1", "--listening-port", std::to_string(port_),
                                     "--allow-loopback-peers", "--lt-cred-mech", "--user",
                                     std::string(kTurnUser) + ":" + kTurnPassword, "--realm", kTurnRealm,
                                     "--no-tcp", "--no-tls", "--no-dtls", "--no-stdout-log", "--simple-log",
                                     "--log-file", dir_ + "/turn.log", "--pidfile", dir_ + "/turn.pid",
                                     "--db", dir_ + "/turndb", "--no-software-attribute"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start turnserver";
      pid_ = 0;
      return;
    }
    ready_ = wait_ready();
    if (!ready_) ADD_FAILURE() << "turnserver did not answer on port " << port_;
  }
  ~Coturn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Coturn(const Coturn&) = delete;
  Coturn& operator=(const Coturn&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Polls with Binding requests until the server answers (startup takes a moment).
  bool wait_ready() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
    socket.non_blocking(true);
    const boost::asio::ip::udp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), port_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto request = stun::Message::create(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                                           stun::new_transaction_id());
      boost::system::error_code ec;
      socket.send_to(boost::asio::buffer(request.raw().data(), request.raw().size()), server, 0, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::array<std::uint8_t, 1500> buffer{};
      boost::asio::ip::udp::endpoint from;
      if (socket.receive_from(boost::asio::buffer(buffer), from, 0, ec) > 0 && !ec) return true;
    }
    return false;
  }

  std::uint16_t port_;
  std::string dir_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace zv::turn::testing
