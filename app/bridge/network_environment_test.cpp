// The network environment text handed to the core and to analytics: the kind of path, then its flags in their
// fixed order; an unsatisfied path is "offline" whatever else holds.
#include <gtest/gtest.h>

#include "app/bridge/network_path_snapshot.hpp"

namespace zv::app::bridge {
namespace {

using platform::InterfaceType;
using platform::NetworkPath;

TEST(NetworkEnvironment, NamesTheKindThenTheFlagsInOrder) {
  const platform::NetworkInterface wifi{"wlan0", InterfaceType::wifi};
  const platform::NetworkInterface wired{"enp3s0", InterfaceType::wiredEthernet};
  const platform::NetworkInterface cellular{"wwan0", InterfaceType::cellular};
  const platform::NetworkInterface tunnel{"tun0", InterfaceType::other};
  const platform::NetworkInterface loopback{"lo", InterfaceType::loopback};
  const auto path = [](std::vector<platform::NetworkInterface> interfaces, bool expensive = false,
                       bool constrained = false, bool v6 = false, bool proxy = false) {
    NetworkPath p;
    p.satisfied = true;
    p.interfaces = std::move(interfaces);
    p.isExpensive = expensive;
    p.isConstrained = constrained;
    p.supportsIPv6 = v6;
    p.proxyConfigured = proxy;
    return p;
  };
  struct Case {
    NetworkPath path;
    const char* text;
  };
  const Case cases[] = {
      {path({wifi}, false, false, true), "wifi+v6"},
      // Wired wins over a Wi-Fi listed first.
      {path({wifi, tunnel, wired}, false, false, true, true), "wired+vpn+v6+proxy"},
      {path({cellular}, true, true), "cellular+lowdata"},
      {path({wifi}, true), "wifi+hotspot"},
      {path({loopback}), "loopback"},
      {path({tunnel}), "other+vpn"},
      {path({}), "other"},
      {NetworkPath{false, {wifi}, true, true, true, true}, "offline"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeNetworkEnvironment(c.path), c.text) << c.text;
}

TEST(NetworkEnvironment, AProxyIsAnyProxyVariableThatIsNotBlank) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    qunsetenv(name);
  }
  EXPECT_FALSE(platform::hasSystemProxyConfigured());
  qputenv("HTTPS_PROXY", " ");
  EXPECT_FALSE(platform::hasSystemProxyConfigured());
  qputenv("all_proxy", "socks5://127.0.0.1:1080");
  EXPECT_TRUE(platform::hasSystemProxyConfigured());
  qunsetenv("HTTPS_PROXY");
  qunsetenv("all_proxy");
}

}  // namespace
}  // namespace zv::app::bridge
