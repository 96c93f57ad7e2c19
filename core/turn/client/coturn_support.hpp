#pragma once
// coturn on loopback for tests and benchmarks: started on free ports with long-term credentials and loopback
// peers allowed, and stopped (by its pid) when the object goes. Also the child-process helper that starts it,
// which the benchmark uses for coturn's own client as well.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "core/stun/message.hpp"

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

// One child process, its standard output and error to output (or /dev/null when empty). The destructor ends
// it with SIGTERM when it still runs; a parent that dies without running it (a crash, an abort) takes the child
// with it (SIGKILL when the thread that started it ends).
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> args, const std::string& output = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string sink = output.empty() ? "/dev/null" : output;
    // The child reports a failed exec through a pipe that a successful exec closes unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec. A parent gone before the request took effect shows as
      // another parent pid.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent) {
        const int fd = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
          dup2(fd, 1);
          dup2(fd, 2);
        }
        execv(argv[0], argv.data());
      }
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    close(report[1]);
    int error = 0;
    const bool exec_failed = pid_ > 0 && read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (pid_ < 0) pid_ = 0;
    if (exec_failed) wait();
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the end; the exit status, -1 for a process that did not start or did not exit normally.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
};

class CoturnServer {
 public:
  // Starts turnserver with extra options; ready() once it answers a Binding request.
  explicit CoturnServer(std::vector<std::string> extra = {})
      : port_(free_udp_port()), process_(arguments(extra)) {
    ready_ = process_.started() && wait_ready();
  }
  CoturnServer(const CoturnServer&) = delete;
  CoturnServer& operator=(const CoturnServer&) = delete;

  bool started() const { return process_.started(); }
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // The server's log, pid file and database; removed after the server has ended.
  struct StateDir {
    StateDir() {
      char dir_template[] = "/tmp/zv-coturn-XXXXXX";
      path = mkdtemp(dir_template);
    }
    ~StateDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    StateDir(const StateDir&) = delete;
    StateDir& operator=(const StateDir&) = delete;
    std::string path;
  };

  std::vector<std::string> arguments(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"/usr/bin/turnserver", "-n", "--no-cli", "--listening-ip", "127.0.0.1",
                                     "--relay-ip", "127.0.0.1", "--listening-port", std::to_string(port_),
                                     "--allow-loopback-peers", "--lt-cred-mech", "--user",
                                     std::string(kTurnUser) + ":" + kTurnPassword, "--realm", kTurnRealm,
                                     "--no-tcp", "--no-tls", "--no-dtls", "--no-stdout-log", "--simple-log",
                                     "--log-file", dir_.path + "/turn.log", "--pidfile", dir_.path + "/turn.pid",
                                     "--db", dir_.path + "/turndb", "--no-software-attribute"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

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
  StateDir dir_;
  ChildProcess process_;
  bool ready_ = false;
};

}  // namespace zv::turn::testing
