// The rtnetlink path monitor in a network namespace of the test's own: the first path, losing the default
// route, and a second interface that takes it over; and the choice of an interface's type.
#include "app/platform/netpath/netlink_path_monitor.hpp"

#include <net/if_arp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "core/ice/test_support/netns.hpp"

namespace zv::app::platform {
namespace {

using ice::testing::Namespaces;

TEST(ClassifyInterface, FromTheKernelsFacts) {
  struct Case {
    InterfaceFacts facts;
    InterfaceType type;
  };
  const Case cases[] = {
      {{ARPHRD_ETHER, false, false, ""}, InterfaceType::wiredEthernet},
      {{ARPHRD_ETHER, true, false, "wlan"}, InterfaceType::wifi},
      {{ARPHRD_ETHER, false, false, "wwan"}, InterfaceType::cellular},
      {{ARPHRD_NONE, false, false, "wwan"}, InterfaceType::cellular},
      {{ARPHRD_ETHER, false, true, ""}, InterfaceType::other},  // tap
      {{ARPHRD_NONE, false, true, ""}, InterfaceType::other},   // tun
      {{ARPHRD_NONE, false, false, "wireguard"}, InterfaceType::other},
      {{ARPHRD_ETHER, false, false, "bridge"}, InterfaceType::other},
      {{ARPHRD_PPP, false, false, ""}, InterfaceType::other},
      {{ARPHRD_LOOPBACK, false, false, ""}, InterfaceType::loopback},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyInterface(c.facts), c.type) << c.facts.hardwareType;
}

class Updates {
 public:
  void add(const NetworkPath& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    changed_.notify_all();
  }
  // Waits (generously) for an update for which pred holds and returns it.
  std::optional<NetworkPath> waitFor(const std::function<bool(const NetworkPath&)>& pred) {
    std::unique_lock lock(mutex_);
    std::optional<NetworkPath> found;
    changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (; next_ < paths_.size(); ++next_) {
        if (pred(paths_[next_])) {
          found = paths_[next_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NetworkPath> paths_;
  std::size_t next_ = 0;
};

TEST(NetlinkPathMonitor, ReportsThePathOfItsNamespaceAndItsChanges) {
  Namespaces namespaces("zvnp-");
  const std::string ns = namespaces.add("a");
  ASSERT_FALSE(ns.empty()) << "needs root and the ip tool";
  const std::string ip = "ip -n " + ns + " ";
  // A veth pair inside the namespace: its far end is up but has no address, so it is no path.
  ASSERT_TRUE(Namespaces::setup({ip + "link add zvd0 type veth peer name zvd0p", ip + "addr add 10.77.211.1/24 dev zvd0",
                                 ip + "link set zvd0p up", ip + "link set zvd0 up", ip + "route add default dev zvd0"}));
  Updates updates;
  NetlinkPathMonitor monitor;
  ASSERT_EQ(ice::testing::run_in_namespace(ns, [&] { monitor.start([&](const NetworkPath& p) { updates.add(p); }); }),
            "");
  const NetworkInterface first{"zvd0", InterfaceType::wiredEthernet};
  auto path = updates.waitFor([](const NetworkPath&) { return true; });
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (NetworkPath{true, {first}})) << "the loopback is no path";

  ASSERT_TRUE(Namespaces::setup({ip + "route del default"}));
  path = updates.waitFor([](const NetworkPath& p) { return !p.satisfied; });
  ASSERT_TRUE(path);
  EXPECT_EQ(path->interfaces, std::vector{first});

  ASSERT_TRUE(Namespaces::setup({ip + "link add zvd1 type veth peer name zvd1p", ip + "addr add 10.77.212.1/24 dev zvd1",
                                 ip + "link set zvd1p up", ip + "link set zvd1 up", ip + "route add default dev zvd1"}));
  path = updates.waitFor([](const NetworkPath& p) { return p.satisfied; });
  ASSERT_TRUE(path);
  // The interface with the default route comes first.
  EXPECT_EQ(*path, (NetworkPath{true, {{"zvd1", InterfaceType::wiredEthernet}, first}}));

  // A link-local IPv6 address (every veth has one) is no IPv6 path; a routable one is.
  EXPECT_FALSE(path->supportsIPv6);
  ASSERT_TRUE(Namespaces::setup({ip + "-6 addr add fd77:212::1/64 dev zvd1 nodad"}));
  path = updates.waitFor([](const NetworkPath& p) { return p.supportsIPv6; });
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->isExpensive) << "wired";
  monitor.stop();
}

}  // namespace
}  // namespace zv::app::platform
