// Network path changes: each path update becomes a snapshot of comparable texts on the monitor's thread, and
// the main thread reacts by the first matching row: offline (keep the picture and wait), first update or no
// change (nothing), signed out (nothing), back online and primary interface changed (a task 0.3 s later, one
// at a time), anything else (probe signaling and refresh the picture).
#include <QStringList>

#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using Level = ZVDebugLogEntry::Level;
using platform::InterfaceType;

bool isTunnelName(const QString& lowerName) {
  static const char* const kTunnels[] = {"utun", "tun", "wg", "ppp", "ipsec", "tap"};
  return std::any_of(std::begin(kTunnels), std::end(kTunnels), [&](const char* p) { return lowerName.startsWith(p); });
}

// The primary: the first physical interface, else the first of any kind.
const platform::NetworkInterface* primaryInterface(const platform::NetworkPath& path) {
  for (const auto& i : path.interfaces) {
    if (isPhysicalInterface(i)) return &i;
  }
  return path.interfaces.empty() ? nullptr : &path.interfaces.front();
}

}  // namespace

bool isPhysicalInterface(const platform::NetworkInterface& interface) {
  static const char* const kVirtual[] = {"utun", "tun", "tap", "ipsec", "ppp", "llw", "awdl", "anpi", "lo", "bridge"};
  const QString name = interface.name.toLower();
  if (std::any_of(std::begin(kVirtual), std::end(kVirtual), [&](const char* p) { return name.startsWith(p); })) {
    return false;
  }
  return interface.type == InterfaceType::wifi || interface.type == InterfaceType::wiredEthernet ||
         interface.type == InterfaceType::cellular;
}

QString describeNetworkEnvironment(const platform::NetworkPath& path) {
  if (!path.satisfied) return QStringLiteral("offline");
  const auto uses = [&](InterfaceType type) {
    return std::any_of(path.interfaces.begin(), path.interfaces.end(), [&](const auto& i) {
      return i.type == type && (type == InterfaceType::loopback || isPhysicalInterface(i));
    });
  };
  QString kind = QStringLiteral("other");
  if (uses(InterfaceType::wiredEthernet)) {
    kind = QStringLiteral("wired");
  } else if (uses(InterfaceType::wifi)) {
    kind = QStringLiteral("wifi");
  } else if (uses(InterfaceType::cellular)) {
    kind = QStringLiteral("cellular");
  } else if (uses(InterfaceType::loopback)) {
    kind = QStringLiteral("loopback");
  }
  QStringList parts{kind};
  if (std::any_of(path.interfaces.begin(), path.interfaces.end(), [](const auto& i) {
        return i.type == InterfaceType::other && isTunnelName(i.name.toLower());
      })) {
    parts << QStringLiteral("vpn");
  }
  if (path.isExpensive && kind != u"cellular") parts << QStringLiteral("hotspot");
  if (path.isConstrained) parts << QStringLiteral("lowdata");
  if (path.supportsIPv6) parts << QStringLiteral("v6");
  if (path.proxyConfigured) parts << QStringLiteral("proxy");
  return parts.join(u'+');
}

NetworkPathSnapshot makeNetworkPathSnapshot(const platform::NetworkPath& path) {
  QStringList names;
  for (const auto& i : path.interfaces) names << i.name;
  const auto* primary = primaryInterface(path);
  NetworkPathSnapshot s;
  s.satisfied = path.satisfied;
  s.pathSignature = (path.satisfied ? QStringLiteral("satisfied") : QStringLiteral("unsatisfied")) + u':' +
                    names.join(u',');
  s.primarySignature =
      primary ? platform::interfaceTypeName(primary->type) + u':' + primary->name : QStringLiteral("none");
  s.environment = describeNetworkEnvironment(path);
  s.interfaces = names.isEmpty() ? QStringLiteral("none") : names.join(u'+');
  return s;
}

void ZVCoreService::handleNetworkPathUpdate(const platform::NetworkPath& path) {
  NetworkPathSnapshot snapshot = makeNetworkPathSnapshot(path);
  post([this, snapshot = std::move(snapshot)] { handleNetworkChange(snapshot); });
}

void ZVCoreService::handleNetworkChange(const NetworkPathSnapshot& snapshot) {
  const QString previousPath = std::exchange(signaling.lastNetworkPathSignature, snapshot.pathSignature);
  const QString previousPrimary = std::exchange(signaling.lastPrimaryInterfaceSignature, snapshot.primarySignature);
  const bool previousSatisfied = std::exchange(signaling.lastNetworkPathSatisfied, snapshot.satisfied);
  if (snapshot.environment != signaling.currentNetworkEnv) {
    signaling.currentNetworkEnv = snapshot.environment;
    applyNetworkEnvironment(signaling.currentNetworkEnv);
  }

  if (!snapshot.satisfied) {
    support::cancelAndClear(networkSwitchDebounceTask_);
    if (clientSession.isRemoteDesktopPresented.get() && !clientSession.sessionRecoveryFailed.get()) {
      clientSession.isSessionBuffering.set(true);
      clientSession.sessionBufferingText.set(texts::networkDown());
    }
    return;
  }
  if (previousPath.isEmpty() || snapshot.pathSignature == previousPath || jwtToken_.get().isEmpty()) return;
  const QString change = texts::networkChange(previousPrimary, snapshot.primarySignature, snapshot.interfaces);
  if (!previousSatisfied) {
    inbox.appendLog(Level::network, texts::logNetworkBack(change));
    networkSwitchDebounceTask_.cancel();
    networkSwitchDebounceTask_ = tasks_.spawn(this, &ZVCoreService::runNetworkRecovery);
    return;
  }
  if (!previousPrimary.isEmpty() && previousPrimary != snapshot.primarySignature) {
    inbox.appendLog(Level::network, texts::logPrimaryInterfaceChanged(change));
    networkSwitchDebounceTask_.cancel();
    networkSwitchDebounceTask_ = tasks_.spawn(this, &ZVCoreService::runInterfaceChange);
    return;
  }
  inbox.appendLog(Level::network, texts::logNetworkPathChanged(snapshot.interfaces));
  ensureSignalingAlive();
  if (!clientSession.isRemoteDesktopPresented.get()) return;
  if (clientSession.activeClientSessionId.get() && !clientSession.sessionRecoveryFailed.get()) {
    if (ZvNodeHandle h = handle()) zv_client_request_keyframe(h);
  } else {
    retrySeamlessSessionReconnect(QStringLiteral("network_switch_reconnect"));
  }
}

void ZVCoreService::pingSignalingNow() {
  if (ZvNodeHandle h = handle()) zv_node_ping_signaling(h);
}

QCoro::Task<> ZVCoreService::runNetworkRecovery(support::TaskGuard<ZVCoreService> self) {
  co_await self.sleep(300ms);
  if (!self || !self->isLoggedIn()) co_return;
  self->forceResetSignalingForNetworkSwitch(QStringLiteral("network_switch"));
  if (self->clientSession.isRemoteDesktopPresented.get() && !self->clientSession.activeClientHostId.get().isEmpty()) {
    self->beginBufferedReconnect(texts::networkRestoredReconnecting(), QStringLiteral("network_switch_reconnect"));
  }
}

QCoro::Task<> ZVCoreService::runInterfaceChange(support::TaskGuard<ZVCoreService> self) {
  co_await self.sleep(300ms);
  if (!self || !self->isLoggedIn()) co_return;
  self->scheduleSignalingProbe(1200ms);
  self->pingSignalingNow();
  if (!self->clientSession.isRemoteDesktopPresented.get() || self->clientSession.activeClientHostId.get().isEmpty())
    co_return;
  const QString statusText = texts::networkSwitchingReconnecting();
  const QString reason = QStringLiteral("network_switch_reconnect");
  if (!self->clientSession.activeClientSessionId.get() || self->clientSession.sessionRecoveryFailed.get()) {
    self->beginBufferedReconnect(statusText, reason);
    co_return;
  }
  if (ZvNodeHandle h = self->handle()) zv_client_request_keyframe(h);
  co_await self.sleep(1100ms);
  // Did the media session survive the change?
  if (!self || !self->isLoggedIn() || !self->clientSession.isRemoteDesktopPresented.get() ||
      !self->clientSession.activeClientSessionId.get()) {
    co_return;
  }
  ZvNodeHandle h = self->handle();
  if (h && zv_node_is_client_session_alive(h, 2200)) {
    self->inbox.appendLog(Level::network, texts::logMediaSurvivedSwitch());
    co_return;
  }
  self->inbox.appendLog(Level::network, texts::logMediaLostInSwitch());
  self->forceResetSignalingForNetworkSwitch(QStringLiteral("network_switch"));
  self->beginBufferedReconnect(statusText, reason);
}

}  // namespace zv::app::bridge
