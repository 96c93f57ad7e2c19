#pragma once
// The limit a transport over UDP is measured against: plain UDP between the two namespaces of a pair, sent with
// sendmmsg and received with recvmmsg on one thread each, with nothing above the sockets.
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/usage.hpp"
#include "core/ice/test_support/netns.hpp"

namespace zv::bench {

struct RawUdpRun {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  double send_seconds = 0;  // the sender's time in its system calls, first to last
  double seconds = 0;       // first send to last datagram received
  double cpu_seconds = 0;   // both threads, user and system
  double sender_cpu_seconds = 0;
  double receiver_cpu_seconds = 0;
};

// Sending at a rate: `burst` datagrams every `gap` (as a video sender sends a frame's packets), or all at once.
struct UdpPacing {
  std::uint64_t burst = 0;
  std::chrono::microseconds gap{0};
};

// `count` datagrams of `size` bytes from namespace 0 to namespace 1 of `pair`, in sendmmsg calls of up to 64,
// paced when pacing says so. The receiver stops once it has them all or nothing came for 300 ms (what the kernel
// dropped never comes).
inline RawUdpRun raw_udp_transfer(const ice::testing::NamespacePair& pair, std::size_t size, std::uint64_t count,
                                  UdpPacing pacing = {}) {
  using Clock = std::chrono::steady_clock;
  constexpr unsigned kBatch = 64;
  constexpr int kSocketBuffer = 4 * 1024 * 1024;
  RawUdpRun run;
  std::atomic<int> port{0};
  std::atomic<double> receiver_cpu{0};
  Clock::time_point last_received{};
  std::thread receiver([&] {
    if (!ice::testing::enter_namespace(pair.name(1)).empty()) {
      port = -1;
      return;
    }
    const double cpu0 = cpu_seconds(RUSAGE_THREAD);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    timeval idle{0, 300'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, pair.address(1).c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      close(fd);
      port = -1;
      return;
    }
    std::vector<std::vector<std::uint8_t>> buffers(kBatch, std::vector<std::uint8_t>(size + 1));
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> headers(kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
      iov[i] = {buffers[i].data(), buffers[i].size()};
      headers[i].msg_hdr.msg_iov = &iov[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    port = ntohs(local.sin_port);
    while (run.received < count) {
      int n = recvmmsg(fd, headers.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n <= 0) break;
      run.received += unsigned(n);
      last_received = Clock::now();
    }
    close(fd);
    receiver_cpu = cpu_seconds(RUSAGE_THREAD) - cpu0;
  });
  while (port == 0) std::this_thread::yield();
  Clock::time_point first_sent{};
  double sender_cpu = 0;
  if (port > 0) {
    ice::testing::run_in_namespace(pair.name(0), [&] {
      const double cpu0 = cpu_seconds(RUSAGE_THREAD);
      int fd = socket(AF_INET, SOCK_DGRAM, 0);
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(std::uint16_t(port.load()));
      inet_pton(AF_INET, pair.address(1).c_str(), &target.sin_addr);
      if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return;
      }
      std::vector<std::uint8_t> payload(size, 0x5a);
      iovec iov{payload.data(), payload.size()};
      std::vector<mmsghdr> headers(kBatch);
      for (auto& h : headers) {
        h.msg_hdr.msg_iov = &iov;
        h.msg_hdr.msg_iovlen = 1;
      }
      first_sent = Clock::now();
      std::uint64_t burst_end = pacing.burst ? pacing.burst : count;
      auto next_burst = first_sent;
      while (run.sent < count) {
        if (run.sent == burst_end) {
          next_burst += pacing.gap;
          std::this_thread::sleep_until(next_burst);
          burst_end += pacing.burst;
        }
        unsigned want = unsigned(std::min<std::uint64_t>({kBatch, count - run.sent, burst_end - run.sent}));
        int n = sendmmsg(fd, headers.data(), want, 0);
        if (n <= 0) break;
        run.sent += unsigned(n);
      }
      run.send_seconds = std::chrono::duration<double>(Clock::now() - first_sent).count();
      close(fd);
      sender_cpu = cpu_seconds(RUSAGE_THREAD) - cpu0;
    });
  }
  receiver.join();
  if (run.received > 0) run.seconds = std::chrono::duration<double>(last_received - first_sent).count();
  run.sender_cpu_seconds = sender_cpu;
  run.receiver_cpu_seconds = receiver_cpu;
  run.cpu_seconds = sender_cpu + receiver_cpu;
  return run;
}

}  // namespace zv::bench
