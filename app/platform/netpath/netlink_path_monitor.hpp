#pragma once
// The network path from the kernel: an rtnetlink socket wakes the monitor on every change of links, addresses
// and routes; the path is then read afresh (interfaces and addresses, the default routes, the interface kinds)
// and reported when it differs from the last one. Works in the network namespace of the thread that starts it.
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/platform/netpath/network_path_monitor.hpp"

namespace zv::app::platform {

// What the kernel says of one interface, for the choice of its type.
struct InterfaceFacts {
  unsigned short hardwareType = 0;  // ARPHRD_*
  bool wireless = false;            // /sys/class/net/<name>/wireless or phy80211
  bool tunTap = false;              // /sys/class/net/<name>/tun_flags
  std::string deviceType;           // DEVTYPE of /sys/class/net/<name>/uevent ("wwan", "bridge", "wlan", ...)
};
InterfaceType classifyInterface(const InterfaceFacts& facts);

class NetlinkPathMonitor : public NetworkPathMonitor {
 public:
  // sysClassNet: where the interface kinds are read.
  explicit NetlinkPathMonitor(std::string sysClassNet = "/sys/class/net");
  ~NetlinkPathMonitor() override;

  // Opens the netlink socket in the calling thread's namespace; the monitor's thread works there too.
  void start(std::function<void(const NetworkPath&)> onUpdate) override;
  void stop() override;
  // The path now, as seen from the calling thread's network namespace.
  NetworkPath currentPath() const;

 private:
  void run();
  InterfaceFacts factsOf(const std::string& name, unsigned short hardwareType) const;

  std::string sysClassNet_;
  std::function<void(const NetworkPath&)> onUpdate_;
  int netlinkFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace zv::app::platform
