#pragma once
// One network path reduced to the texts the service compares from one update to the next.
#include <QString>

#include "app/platform/netpath/network_path_monitor.hpp"

namespace zv::app::bridge {

struct NetworkPathSnapshot {
  QString pathSignature;     // status ":" the available interfaces joined with ","
  QString primarySignature;  // "none", or the primary interface's type ":" its name
  bool satisfied = false;
  QString environment;       // the network environment text for the core
  QString interfaces;        // "none", or the interfaces joined with "+"
  friend bool operator==(const NetworkPathSnapshot&, const NetworkPathSnapshot&) = default;
};

// A physical interface: wifi, wired or cellular, and not named like a tunnel, bridge or loopback.
bool isPhysicalInterface(const platform::NetworkInterface& interface);
NetworkPathSnapshot makeNetworkPathSnapshot(const platform::NetworkPath& path);
// "offline" when not satisfied; else the kind ("wired", "wifi", "cellular" when any physical interface of that
// kind is available, in this order; "loopback"; "other"), then "vpn" (a tunnel is up), "hotspot" (expensive but
// not cellular), "lowdata", "v6" and "proxy", joined with "+".
QString describeNetworkEnvironment(const platform::NetworkPath& path);

}  // namespace zv::app::bridge
