// PCP and NAT-PMP against miniupnpd on a router namespace: a LAN side (zvl0 10.77.56.1/24, the host 10.77.56.2
// behind it) and a WAN side (zvw0 10.77.57.1/24, a peer 10.77.57.2), NAT by nftables, and an external address the
// router reports (203.0.114.5) that exists only in what miniupnpd answers.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/agent/portmap_natpmp_pcp.hpp"
#include "core/ice/test_support/netns.hpp"
#include "core/runtime/runtime.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using testing::kHangGuard;
using testing::start_on;

const Ipv4 kHost = make_address_v4("10.77.56.2");
const Ipv4 kRouterLan = make_address_v4("10.77.56.1");
const Ipv4 kRouterWan = make_address_v4("10.77.57.1");
const Ipv4 kReported = make_address_v4("203.0.114.5");

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[512];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

void write_file(const std::string& path, const char* text) {
  if (FILE* f = fopen(path.c_str(), "w")) {
    fputs(text, f);
    fclose(f);
  }
}

class MiniupnpdNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* side : {"r", "h", "w"}) {
      ASSERT_FALSE(namespaces_.add(side).empty()) << "cannot create network namespaces (needs root and the ip tool)";
    }
    const std::string r = namespaces_.name("r"), h = namespaces_.name("h"), w = namespaces_.name("w");
    ASSERT_TRUE(testing::Namespaces::setup({
        "ip -n " + r + " link add zvl0 type veth peer name zvh0 netns " + h,
        "ip -n " + r + " link add zvw0 type veth peer name zvp0 netns " + w,
        "ip -n " + r + " addr add 10.77.56.1/24 dev zvl0",
        "ip -n " + h + " addr add 10.77.56.2/24 dev zvh0",
        "ip -n " + r + " addr add 10.77.57.1/24 dev zvw0",
        "ip -n " + w + " addr add 10.77.57.2/24 dev zvp0",
        "ip -n " + r + " link set zvl0 up",
        "ip -n " + r + " link set zvw0 up",
        "ip -n " + h + " link set zvh0 up",
        "ip -n " + w + " link set zvp0 up",
        "ip -n " + h + " route add default via 10.77.56.1",
        "ip netns exec " + r + " sysctl -qw net.ipv4.ip_forward=1",
    }));
    router_ = r;
    char dir_template[] = "/tmp/zv-miniupnpd-XXXXXX";
    dir_ = mkdtemp(dir_template);
    // The chains miniupnpd fills, hooked into forwarding and NAT.
    write_file(dir_ + "/router.nft",
               "table inet zvupnp {\n"
               "  chain miniupnpd { }\n"
               "  chain prerouting_miniupnpd { }\n"
               "  chain postrouting_miniupnpd { }\n"
               "  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }\n"
               "  chain prerouting { type nat hook prerouting priority -100; policy accept;\n"
               "    jump prerouting_miniupnpd; }\n"
               "  chain postrouting { type nat hook postrouting priority 100; policy accept;\n"
               "    jump postrouting_miniupnpd; oifname \"zvw0\" masquerade; }\n"
               "}\n");
    ASSERT_TRUE(testing::run_quietly("ip netns exec " + r + " nft -f " + dir_ + "/router.nft"))
        << "nftables setup failed";
    const std::string conf = dir_ + "/miniupnpd.conf";
    write_file(conf,
               "ext_ifname=zvw0\nlistening_ip=zvl0\next_ip=203.0.114.5\nenable_natpmp=yes\nenable_upnp=no\n"
               "secure_mode=yes\nsystem_uptime=yes\nuuid=4b6f3d0e-6c2a-4bb1-9a51-3e0f6a1c2d77\n"
               "upnp_table_name=zvupnp\nupnp_nat_table_name=zvupnp\nupnp_forward_chain=miniupnpd\n"
               "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
               "allow 1024-65535 10.77.56.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
    daemon_ = std::make_unique<turn::testing::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", r, "/usr/sbin/miniupnpd", "-d", "-f", conf, "-P",
                                 dir_ + "/miniupnpd.pid"},
        dir_ + "/miniupnpd.log");
    ASSERT_TRUE(daemon_->started()) << "cannot start miniupnpd";

    const std::string entered = testing::run_in_namespace(h, [&] {
      auto created = runtime::Runtime::create(2, "portmap-lan");
      if (created) host_ = std::move(*created);
    });
    ASSERT_TRUE(entered.empty()) << entered;
    ASSERT_TRUE(host_);
    auto candidate = testing::bind_udp_in(h, host_->executor(), {kHost, 0});
    ASSERT_TRUE(candidate);
    candidate_ = *candidate;
    local_port_ = candidate_->local_addr()->port;
    // The daemon is up once it answers the external address request.
    ASSERT_TRUE(wait_until([&] { return bool(natpmp()); })) << "miniupnpd did not answer";
    if (auto mapping = natpmp()) release(*mapping);
    ASSERT_TRUE(wait_until([&] { return !forwarded(); }));
  }
  void TearDown() override {
    daemon_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  static bool wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < give_up) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::optional<PortMapping> finish(std::future<std::optional<PortMapping>> done) {
    EXPECT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
    return done.get();
  }
  std::optional<PortMapping> any() {
    return finish(start_on(*host_, map_via_natpmp_pcp(host_->executor(), runtime::system_clock(), kHost, local_port_)));
  }
  std::optional<PortMapping> natpmp() {
    return finish(start_on(*host_, try_natpmp_mapping(host_->executor(), runtime::system_clock(), kRouterLan, kHost,
                                                      local_port_)));
  }
  void release(const PortMapping& mapping) {
    auto released = [](asio::any_io_executor executor, PortMapRelease release) -> asio::awaitable<bool> {
      co_await delete_port_mapping(std::move(executor), runtime::system_clock(), std::move(release));
      co_return true;
    };
    EXPECT_EQ(start_on(*host_, released(host_->executor(), mapping.release)).wait_for(kHangGuard),
              std::future_status::ready);
  }
  // Whether the router forwards a UDP port to the host's candidate.
  bool forwarded() {
    return output_of("ip netns exec " + router_ + " nft list table inet zvupnp")
               .find("dnat ip to 10.77.56.2:" + std::to_string(local_port_)) != std::string::npos;
  }
  // Whether a datagram that the WAN peer sends to the router's WAN address and `port` reaches the candidate.
  bool reaches_candidate(std::uint16_t port) {
    auto peer = testing::bind_udp_in(namespaces_.name("w"), host_->executor(), {make_address_v4("10.77.57.2"), 0});
    if (!peer) return false;
    auto exchange = [](std::shared_ptr<net::DatagramConn> peer, std::shared_ptr<net::DatagramConn> candidate,
                       net::SocketAddr to) -> asio::awaitable<bool> {
      const std::vector<std::uint8_t> hello = {'z', 'v'};
      if (!co_await peer->send_to(hello, to)) co_return false;
      std::vector<std::uint8_t> buffer(64);
      auto got = co_await candidate->recv_from(buffer);
      co_await peer->close();
      co_return got && got->size == 2;
    };
    auto done = start_on(*host_, exchange(*peer, candidate_, {kRouterWan, port}));
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready && done.get();
  }

  testing::Namespaces namespaces_{"zvpm-"};
  std::string router_;
  std::string dir_;
  std::unique_ptr<turn::testing::ChildProcess> daemon_;
  std::unique_ptr<runtime::Runtime> host_;
  std::shared_ptr<net::DatagramConn> candidate_;
  std::uint16_t local_port_ = 0;
};

TEST_F(MiniupnpdNetns, PcpComesFirstForwardsThePortAndItsReleaseRemovesIt) {
  const auto mapping = any();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "PCP");
  EXPECT_EQ(mapping->protocol, PortMapProtocol(PcpProtocol{kRouterLan}));
  EXPECT_EQ(mapping->external_addr, kReported);
  EXPECT_EQ(mapping->external_port, local_port_);
  EXPECT_TRUE(forwarded());
  EXPECT_TRUE(reaches_candidate(mapping->external_port));
  release(*mapping);
  EXPECT_TRUE(wait_until([&] { return !forwarded(); })) << "the router still forwards the port";
}

TEST_F(MiniupnpdNetns, NatPmpForwardsThePortAndItsReleaseRemovesIt) {
  const auto mapping = natpmp();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "NAT-PMP");
  EXPECT_EQ(mapping->external_addr, kReported);
  EXPECT_EQ(mapping->external_port, local_port_);
  EXPECT_TRUE(forwarded());
  EXPECT_TRUE(reaches_candidate(mapping->external_port));
  release(*mapping);
  EXPECT_TRUE(wait_until([&] { return !forwarded(); })) << "the router still forwards the port";
}

}  // namespace
}  // namespace zv::ice::portmap
