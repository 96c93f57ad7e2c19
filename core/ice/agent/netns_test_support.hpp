#pragma once
// Network namespaces that a test creates and removes, and sockets opened inside them: a socket keeps the
// namespace it was created in, so the agents of a test run in this process while their traffic stays inside.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/turn/datagram_conn.hpp"

namespace zv::ice::testing {

inline bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Namespaces named by a prefix and this process's id; all are deleted on destruction.
class Namespaces {
 public:
  explicit Namespaces(std::string prefix) : prefix_(std::move(prefix) + std::to_string(getpid())) {}
  ~Namespaces() {
    for (const auto& name : created_) run_quietly("ip netns delete " + name);
  }
  Namespaces(const Namespaces&) = delete;
  Namespaces& operator=(const Namespaces&) = delete;

  // Creates namespace `<prefix><pid><suffix>` with its loopback up; empty on failure (no root, no ip tool).
  std::string add(const std::string& suffix) {
    const std::string name = prefix_ + suffix;
    if (!run_quietly("ip netns add " + name)) return {};
    created_.push_back(name);
    if (!run_quietly("ip -n " + name + " link set lo up")) return {};
    return name;
  }

  // Runs the `ip` commands in order; false at the first that fails.
  static bool setup(const std::vector<std::string>& commands) {
    for (const auto& command : commands) {
      if (!run_quietly(command)) return false;
    }
    return true;
  }

 private:
  std::string prefix_;
  std::vector<std::string> created_;
};

// A UDP socket bound to `local` inside namespace `ns`, whose waits run on `executor`.
inline turn::IoResult<std::shared_ptr<turn::DatagramConn>> bind_udp_in(const std::string& ns,
                                                                        boost::asio::any_io_executor executor,
                                                                        turn::SocketAddr local) {
  turn::IoResult<std::shared_ptr<turn::DatagramConn>> result =
      std::unexpected(turn::IoError{turn::IoErrorKind::Other, "cannot enter the network namespace " + ns});
  std::thread worker([&] {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && setns(fd, CLONE_NEWNET) == 0) result = turn::bind_udp(executor, local);
    if (fd >= 0) close(fd);
  });
  worker.join();
  return result;
}

}  // namespace zv::ice::testing
