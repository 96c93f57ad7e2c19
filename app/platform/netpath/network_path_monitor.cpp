#include "app/platform/netpath/network_path_monitor.hpp"

namespace zv::app::platform {

QString interfaceTypeName(InterfaceType type) {
  switch (type) {
    case InterfaceType::wifi:
      return QStringLiteral("wifi");
    case InterfaceType::wiredEthernet:
      return QStringLiteral("wiredEthernet");
    case InterfaceType::cellular:
      return QStringLiteral("cellular");
    case InterfaceType::loopback:
      return QStringLiteral("loopback");
    case InterfaceType::other:
      return QStringLiteral("other");
  }
  return QStringLiteral("other");
}

bool hasSystemProxyConfigured() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (!qEnvironmentVariable(name).trimmed().isEmpty()) return true;
  }
  return false;
}

}  // namespace zv::app::platform
