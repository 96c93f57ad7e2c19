#pragma once
// Network namespaces that a test or benchmark creates and removes, and work done inside them (header only, no
// test framework): a socket keeps the namespace it was opened in, so the peers of a test run in this process
// while their traffic (multicast included) never reaches the machine's own interfaces.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/datagram_conn.hpp"

namespace zv::ice::testing {

inline bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What `command` wrote to its standard output, or none when it could not start or failed.
inline std::optional<std::string> command_output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Moves the calling thread into namespace `ns` (setns changes only the calling thread). Empty, or what failed.
inline std::string enter_namespace(const std::string& ns) {
  const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
  if (fd >= 0) close(fd);
  return entered ? std::string() : "cannot enter the network namespace " + ns;
}

// Runs `body` on a thread that has entered `ns`. Empty, or what failed (`body` did not run then).
template <class Body>
std::string run_in_namespace(const std::string& ns, Body body) {
  std::string failure;
  std::thread worker([&] {
    failure = enter_namespace(ns);
    if (failure.empty()) body();
  });
  worker.join();
  return failure;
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

  std::string name(const std::string& suffix) const { return prefix_ + suffix; }

  // Creates namespace name(suffix) with its loopback up; empty on failure (no root, no ip tool).
  std::string add(const std::string& suffix) {
    const std::string ns = name(suffix);
    if (!run_quietly("ip netns add " + ns)) return {};
    created_.push_back(ns);
    if (!run_quietly("ip -n " + ns + " link set lo up")) return {};
    return ns;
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

// Two namespaces joined by a veth pair: zva0 (10.77.<subnet>.1/24) in the first, zvb0 (10.77.<subnet>.2/24) in
// the second. Deleted on destruction.
class NamespacePair {
 public:
  explicit NamespacePair(int subnet) : subnet_(subnet), namespaces_("zvt-" + std::to_string(subnet) + "-") {}

  // Empty, or what failed; a test fails with the text, never passes silently.
  std::string create() {
    for (int i = 0; i < 2; ++i) {
      names_[i] = namespaces_.add(kSides[i]);
      if (names_[i].empty()) {
        return "cannot create the network namespace " + namespaces_.name(kSides[i]) +
               " (needs root and the ip tool)";
      }
    }
    for (const std::string& step : {
             "ip -n " + names_[0] + " link add zva0 type veth peer name zvb0 netns " + names_[1],
             "ip -n " + names_[0] + " addr add " + address(0) + "/24 dev zva0",
             "ip -n " + names_[1] + " addr add " + address(1) + "/24 dev zvb0",
             "ip -n " + names_[0] + " link set zva0 up",
             "ip -n " + names_[1] + " link set zvb0 up",
         }) {
      if (!run_quietly(step)) return "namespace setup failed: " + step;
    }
    return {};
  }

  // Namespace 0 or 1, and its address on the veth pair.
  const std::string& name(int i) const { return names_[i]; }
  std::string address(int i) const { return "10.77." + std::to_string(subnet_) + "." + std::to_string(i + 1); }

 private:
  static constexpr std::array<const char*, 2> kSides = {"a", "b"};

  int subnet_;
  Namespaces namespaces_;
  std::array<std::string, 2> names_;
};

// A UDP socket bound to `local` inside namespace `ns`, whose waits run on `executor`.
inline net::IoResult<std::shared_ptr<net::DatagramConn>> bind_udp_in(const std::string& ns,
                                                                     boost::asio::any_io_executor executor,
                                                                     net::SocketAddr local) {
  net::IoResult<std::shared_ptr<net::DatagramConn>> result;
  const std::string failure = run_in_namespace(ns, [&] { result = net::bind_udp(executor, local); });
  if (!failure.empty()) return std::unexpected(net::IoError{net::IoErrorKind::Other, failure});
  return result;
}

}  // namespace zv::ice::testing
