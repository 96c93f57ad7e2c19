#pragma once
// Network namespaces that a test creates and removes: each test host is a namespace, joined to the next by a veth
// pair, so that traffic (multicast included) never reaches the machine's own interfaces.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zv::ice::test {

inline bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Hosts "a" and "b" (namespace names carry the process id) joined by zva0 (10.77.<subnet>.1/24, in a) and zvb0
// (10.77.<subnet>.2/24, in b). Creation failures are test failures with a clear message, never a silent pass.
class NamespacePair {
 public:
  explicit NamespacePair(int subnet) : subnet_(subnet) {}
  ~NamespacePair() {
    for (const std::string& ns : created_) run_quietly("ip netns delete " + ns);
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // Call with ASSERT_NO_FATAL_FAILURE.
  void create() {
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(subnet_);
    a_ = "zvt-a-" + tag;
    b_ = "zvt-b-" + tag;
    for (const std::string& ns : {a_, b_}) {
      ASSERT_TRUE(run_quietly("ip netns add " + ns))
          << "cannot create the network namespace " << ns << " (needs root and the ip tool)";
      created_.push_back(ns);
    }
    const std::string net = "10.77." + std::to_string(subnet_) + ".";
    for (const std::string& step : {
             "ip link add zva0 netns " + a_ + " type veth peer name zvb0 netns " + b_,
             "ip -n " + a_ + " addr add " + net + "1/24 dev zva0",
             "ip -n " + b_ + " addr add " + net + "2/24 dev zvb0",
             "ip -n " + a_ + " link set zva0 up",
             "ip -n " + b_ + " link set zvb0 up",
             "ip -n " + a_ + " link set lo up",
             "ip -n " + b_ + " link set lo up",
         }) {
      ASSERT_TRUE(run_quietly(step)) << "namespace setup failed: " << step;
    }
  }

  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  std::string address_a() const { return "10.77." + std::to_string(subnet_) + ".1"; }
  std::string address_b() const { return "10.77." + std::to_string(subnet_) + ".2"; }

  // Runs `body` on a thread that has entered `ns` (setns changes only the calling thread); sockets it opens stay
  // in that namespace wherever they are used later. Call with ASSERT_NO_FATAL_FAILURE.
  template <class Body>
  static void in_namespace(const std::string& ns, Body body) {
    std::string failure;
    std::thread worker([&] {
      const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        failure = "cannot enter the network namespace " + ns;
      } else {
        body();
      }
      if (fd >= 0) close(fd);
    });
    worker.join();
    ASSERT_TRUE(failure.empty()) << failure;
  }

 private:
  int subnet_;
  std::string a_;
  std::string b_;
  std::vector<std::string> created_;
};

}  // namespace zv::ice::test
