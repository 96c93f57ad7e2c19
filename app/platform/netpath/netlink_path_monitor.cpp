#include "app/platform/netpath/netlink_path_monitor.hpp"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace zv::app::platform {
namespace {

constexpr unsigned kRouteUp = 0x0001;  // RTF_UP

// The smallest metric of a default route (IPv4 or IPv6) through each interface.
std::map<std::string, unsigned long> defaultRoutes() {
  std::map<std::string, unsigned long> out;
  const auto keep = [&](const std::string& name, unsigned long metric) {
    const auto it = out.find(name);
    if (it == out.end() || metric < it->second) out[name] = metric;
  };
  // thread-self: this thread's namespace, which may differ from the process's.
  std::ifstream v4("/proc/thread-self/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream in(line);
    std::string name, destination, gateway, mask;
    unsigned flags = 0, refs = 0, use = 0;
    unsigned long metric = 0;
    in >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> refs >> use >> metric >> mask;
    if (in && destination == "00000000" && mask == "00000000" && (flags & kRouteUp)) keep(name, metric);
  }
  std::ifstream v6("/proc/thread-self/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream in(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metricHex, refs, use, flagsHex, name;
    in >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metricHex >> refs >> use >> flagsHex >> name;
    if (!in || destination != std::string(32, '0') || prefix != "00" || name == "lo") continue;
    const unsigned long flags = std::stoul(flagsHex, nullptr, 16);
    // An unreachable or rejected default is no route out.
    constexpr unsigned long kReject = 0x0200;  // RTF_REJECT
    if ((flags & kRouteUp) && !(flags & kReject)) keep(name, std::stoul(metricHex, nullptr, 16));
  }
  return out;
}

bool isUsableAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) return true;
  if (address->sa_family != AF_INET6) return false;
  const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return !IN6_IS_ADDR_LINKLOCAL(&a) && !IN6_IS_ADDR_LOOPBACK(&a);
}

std::string readFirstLineWith(const std::filesystem::path& file, const std::string& prefix) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return {};
}

}  // namespace

InterfaceType classifyInterface(const InterfaceFacts& facts) {
  if (facts.hardwareType == ARPHRD_LOOPBACK) return InterfaceType::loopback;
  if (facts.deviceType == "wwan") return InterfaceType::cellular;
  if (facts.hardwareType != ARPHRD_ETHER) return InterfaceType::other;  // tun, wireguard, ppp, ...
  if (facts.tunTap || facts.deviceType == "bridge") return InterfaceType::other;
  if (facts.wireless || facts.deviceType == "wlan") return InterfaceType::wifi;
  return InterfaceType::wiredEthernet;
}

NetlinkPathMonitor::NetlinkPathMonitor(std::string sysClassNet) : sysClassNet_(std::move(sysClassNet)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() { stop(); }

InterfaceFacts NetlinkPathMonitor::factsOf(const std::string& name, unsigned short hardwareType) const {
  const std::filesystem::path dir = std::filesystem::path(sysClassNet_) / name;
  std::error_code ec;
  InterfaceFacts facts;
  facts.hardwareType = hardwareType;
  facts.wireless = std::filesystem::exists(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec);
  facts.tunTap = std::filesystem::exists(dir / "tun_flags", ec);
  facts.deviceType = readFirstLineWith(dir / "uevent", "DEVTYPE=");
  return facts;
}

NetworkPath NetlinkPathMonitor::currentPath() const {
  struct Seen {
    unsigned index = 0;
    bool running = false;
    bool addressed = false;
    bool globalIPv6 = false;
    unsigned short hardwareType = 0;
  };
  std::map<std::string, Seen> seen;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    Seen& s = seen[a->ifa_name];
    s.running = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      s.hardwareType = link->sll_hatype;
      s.index = static_cast<unsigned>(link->sll_ifindex);
    } else if (isUsableAddress(a->ifa_addr)) {
      s.addressed = true;
      s.globalIPv6 = s.globalIPv6 || a->ifa_addr->sa_family == AF_INET6;
    }
  }
  freeifaddrs(list);

  const auto routes = defaultRoutes();
  struct Candidate {
    bool routed;
    unsigned long metric;
    unsigned index;
    NetworkInterface interface;
    bool globalIPv6;
  };
  std::vector<Candidate> candidates;
  for (const auto& [name, s] : seen) {
    if (!s.running || !s.addressed) continue;
    const auto route = routes.find(name);
    candidates.push_back({route != routes.end(), route != routes.end() ? route->second : 0, s.index,
                          {QString::fromStdString(name), classifyInterface(factsOf(name, s.hardwareType))},
                          s.globalIPv6});
  }
  // Preferred first: interfaces with a default route by metric, then the others by index.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.routed != y.routed) return x.routed;
    if (x.routed && x.metric != y.metric) return x.metric < y.metric;
    return x.index < y.index;
  });
  NetworkPath path;
  for (auto& c : candidates) {
    path.satisfied = path.satisfied || c.routed;
    path.supportsIPv6 = path.supportsIPv6 || c.globalIPv6;
    path.interfaces.push_back(std::move(c.interface));
  }
  path.isExpensive = !path.interfaces.empty() && path.interfaces.front().type == InterfaceType::cellular;
  path.proxyConfigured = hasSystemProxyConfigured();
  return path;
}

void NetlinkPathMonitor::start(std::function<void(const NetworkPath&)> onUpdate) {
  if (thread_.joinable()) return;
  onUpdate_ = std::move(onUpdate);
  netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlinkFd_ >= 0) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(netlinkFd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      ::close(netlinkFd_);
      netlinkFd_ = -1;
    }
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A thread made here shares this thread's network namespace.
  thread_ = std::thread([this] { run(); });
}

void NetlinkPathMonitor::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  if (netlinkFd_ >= 0) ::close(netlinkFd_);
  ::close(stopFd_);
  netlinkFd_ = stopFd_ = -1;
  onUpdate_ = nullptr;
}

void NetlinkPathMonitor::run() {
  NetworkPath last = currentPath();
  onUpdate_(last);
  pollfd fds[2] = {{stopFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
  const nfds_t count = netlinkFd_ >= 0 ? 2 : 1;
  // Without the netlink socket the path is looked at every few seconds instead.
  const int idleWait = netlinkFd_ >= 0 ? -1 : 5000;
  std::vector<char> buffer(16384);
  for (;;) {
    if (::poll(fds, count, idleWait) < 0) continue;
    if (fds[0].revents) return;
    // A change comes as a burst of messages: read them all, and those that follow within 50 ms.
    while (count == 2 && (fds[1].revents & POLLIN)) {
      while (::recv(netlinkFd_, buffer.data(), buffer.size(), 0) > 0) {
      }
      if (::poll(fds, count, 50) <= 0) break;
      if (fds[0].revents) return;
    }
    NetworkPath now = currentPath();
    if (now == last) continue;
    last = std::move(now);
    onUpdate_(last);
  }
}

}  // namespace zv::app::platform
