#pragma once
// The network path of this machine as the application sees it: whether it can reach the network, and the
// interfaces it may use, in the order of preference. A monitor reports the path when it starts and after every
// change of links, addresses or routes.
#include <functional>
#include <vector>

#include <QString>

namespace zv::app::platform {

enum class InterfaceType { wifi, wiredEthernet, cellular, loopback, other };

// The type's stable word ("wifi", "wiredEthernet", "cellular", "loopback", "other").
QString interfaceTypeName(InterfaceType type);

struct NetworkInterface {
  QString name;
  InterfaceType type = InterfaceType::other;
  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct NetworkPath {
  bool satisfied = false;                    // a usable route to the network exists
  std::vector<NetworkInterface> interfaces;  // available ones, preferred first
  bool supportsIPv6 = false;                 // an available interface holds a global IPv6 address
  bool isExpensive = false;                  // the preferred interface costs by the byte (cellular)
  bool isConstrained = false;                // the user asked to save data (no such setting on Linux)
  bool proxyConfigured = false;              // the system's proxy settings name a proxy
  friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

// Whether the system's proxy settings, here the proxy variables of the environment ("http_proxy",
// "https_proxy", "all_proxy", in either letter case), name any proxy.
bool hasSystemProxyConfigured();

class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;
  // Calls onUpdate on the monitor's own thread with the current path, then after each change, until stop().
  virtual void start(std::function<void(const NetworkPath&)> onUpdate) = 0;
  // Returns once no update runs or will run any more. Idempotent.
  virtual void stop() = 0;
};

}  // namespace zv::app::platform
