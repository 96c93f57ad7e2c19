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
// "offline" when not satisfied, else the primary's kind ("wifi", "wired", "cellular", "other"), with "+vpn"
// when a tunnel interface is up.
QString describeNetworkEnvironment(const platform::NetworkPath& path);

}  // namespace zv::app::bridge
