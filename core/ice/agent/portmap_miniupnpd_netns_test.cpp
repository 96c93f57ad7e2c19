// PCP, NAT-PMP and UPnP-IGD against miniupnpd on a router namespace: a LAN side (zvl0 10.77.56.1/24, the host
// 10.77.56.2 behind it), a second LAN (zvl1 10.77.55.1/24, another host 10.77.55.2) and a WAN side (zvw0
// 10.77.57.1/24, a peer 10.77.57.2), NAT by nftables, and an external address the router reports (203.0.114.5)
// that exists only in what miniupnpd answers. upnpc and natpmpc, run on the LAN, are the independent witnesses of
// the mappings.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_gather_portmap.hpp"
#include "core/ice/agent/agent_netns_test_support.hpp"
#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/agent/portmap_conn.hpp"
#include "core/ice/agent/portmap_natpmp_pcp.hpp"
#include "core/ice/agent/portmap_upnp.hpp"
#include "core/ice/test_support/netns.hpp"
#include "core/runtime/clock.hpp"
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

// Real time slowed down for the product's mapping calls: its answer windows (a few hundred milliseconds, meant for
// a router on the LAN) become long enough for a daemon on a loaded machine, and what it does with the answers is
// still what the test sees.
class SlowedClock final : public runtime::Clock {
 public:
  static constexpr int kFactor = 8;
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  TimePoint monotonic() const override { return origin_ + (std::chrono::steady_clock::now() - origin_) / kFactor; }
  asio::awaitable<void> sleep_until(TimePoint deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, origin_ + (deadline - origin_) * kFactor);
    co_await timer.async_wait(asio::use_awaitable);
  }

 private:
  const TimePoint origin_ = std::chrono::steady_clock::now();
};

class MiniupnpdNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* side : {"r", "h", "w", "o"}) {
      ASSERT_FALSE(namespaces_.add(side).empty()) << "cannot create network namespaces (needs root and the ip tool)";
    }
    const std::string r = namespaces_.name("r"), h = namespaces_.name("h"), w = namespaces_.name("w"),
                      o = namespaces_.name("o");
    ASSERT_TRUE(testing::Namespaces::setup({
        "ip -n " + r + " link add zvl0 type veth peer name zvh0 netns " + h,
        "ip -n " + r + " link add zvw0 type veth peer name zvp0 netns " + w,
        "ip -n " + r + " link add zvl1 type veth peer name zvo0 netns " + o,
        "ip -n " + r + " addr add 10.77.55.1/24 dev zvl1",
        "ip -n " + o + " addr add 10.77.55.2/24 dev zvo0",
        "ip -n " + r + " link set zvl1 up",
        "ip -n " + o + " link set zvo0 up",
        "ip -n " + o + " route add default via 10.77.55.1",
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
    host_ns_ = h;
    other_ns_ = o;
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
               "ext_ifname=zvw0\nlistening_ip=zvl0\nlistening_ip=zvl1\next_ip=203.0.114.5\nenable_natpmp=yes\n"
               "enable_upnp=yes\n"
               "secure_mode=yes\nsystem_uptime=yes\nuuid=4b6f3d0e-6c2a-4bb1-9a51-3e0f6a1c2d77\n"
               "upnp_table_name=zvupnp\nupnp_nat_table_name=zvupnp\nupnp_forward_chain=miniupnpd\n"
               "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
               "allow 1024-65535 10.77.56.0/24 1024-65535\nallow 1024-65535 10.77.55.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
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
    // The probes above may leave a mapping behind, and a release is one datagram a daemon slowed by the machine
    // may miss: asked again until the router forwards nothing, so that every test starts from no mapping.
    ASSERT_TRUE(wait_until([&] {
      if (!forwarded()) return true;
      if (auto mapping = natpmp()) release(*mapping);
      return !forwarded();
    }));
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
    return finish(start_on(*host_, map_via_natpmp_pcp(host_->executor(), clock_, kHost, local_port_)));
  }
  std::optional<PortMapping> natpmp() {
    return finish(start_on(*host_, try_natpmp_mapping(host_->executor(), clock_, kRouterLan, kHost,
                                                      local_port_)));
  }
  void release(const PortMapping& mapping) {
    auto released = [](asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                       PortMapRelease release) -> asio::awaitable<bool> {
      co_await delete_port_mapping(std::move(executor), clock, std::move(release));
      co_return true;
    };
    EXPECT_EQ(start_on(*host_, released(host_->executor(), clock_, mapping.release)).wait_for(kHangGuard),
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

  std::optional<PortMapping> upnp() {
    return finish(start_on(*host_, map_via_upnp_igd(host_->executor(), clock_, kHost, local_port_)));
  }
  std::optional<PortMapping> acquire(MappingCache& cache) {
    return finish(start_on(*host_, acquire_mapping(host_->executor(), clock_, cache, kHost,
                                                   local_port_)));
  }
  // What upnpc, asking the router from the host's LAN, lists.
  std::string upnpc_list() { return output_of("ip netns exec " + host_ns_ + " upnpc -l"); }
  static std::string listed(std::uint16_t external_port, const std::string& client, std::uint16_t internal_port) {
    return "UDP " + std::to_string(external_port) + "->" + client + ":" + std::to_string(internal_port);
  }
  static std::string squeezed(std::string text) {
    std::string out;
    for (char c : text) {
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    }
    return out;
  }

  testing::Namespaces namespaces_{"zvpm-"};
  std::string router_;
  std::string host_ns_;
  std::string other_ns_;
  std::string dir_;
  std::unique_ptr<turn::testing::ChildProcess> daemon_;
  const std::shared_ptr<runtime::Clock> clock_ = std::make_shared<SlowedClock>();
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

TEST_F(MiniupnpdNetns, UpnpIgdForwardsThePortUpnpcListsItAndTheReleaseRemovesIt) {
  const auto mapping = upnp();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "UPnP-IGD");
  EXPECT_EQ(mapping->external_addr, kReported);
  EXPECT_EQ(mapping->external_port, local_port_);
  EXPECT_EQ(std::get<UpnpIgdProtocol>(mapping->protocol).service.control_ip, kRouterLan);
  EXPECT_NE(squeezed(upnpc_list()).find(listed(local_port_, "10.77.56.2", local_port_)), std::string::npos)
      << upnpc_list();
  EXPECT_TRUE(reaches_candidate(mapping->external_port));
  release(*mapping);
  EXPECT_TRUE(wait_until([&] { return !forwarded(); })) << "the router still forwards the port";
  EXPECT_EQ(squeezed(upnpc_list()).find(listed(local_port_, "10.77.56.2", local_port_)), std::string::npos);
}

TEST_F(MiniupnpdNetns, AConflictWithAnotherLanHostMovesTheUpnpMappingToTheAlternativePort) {
  const std::string port = std::to_string(local_port_);
  output_of("ip netns exec " + other_ns_ + " upnpc -a 10.77.55.2 " + port + " " + port + " UDP");
  ASSERT_NE(squeezed(upnpc_list()).find(listed(local_port_, "10.77.55.2", local_port_)), std::string::npos)
      << "upnpc could not map the port for the other host: " << upnpc_list();
  const auto mapping = upnp();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->external_port, alternative_external_port(local_port_));
  EXPECT_NE(squeezed(upnpc_list()).find(listed(mapping->external_port, "10.77.56.2", local_port_)), std::string::npos);
  EXPECT_TRUE(reaches_candidate(mapping->external_port));
  release(*mapping);
  output_of("ip netns exec " + other_ns_ + " upnpc -d " + port + " UDP");
}

// natpmpc is the independent NAT-PMP client: it reads the same external address, and a port it holds for the
// other LAN host is not handed to ours.
TEST_F(MiniupnpdNetns, NatpmpcSeesTheSameRouterAndItsMappingMovesOursToAnotherPort) {
  EXPECT_NE(output_of("ip netns exec " + host_ns_ + " natpmpc -g 10.77.56.1").find("Public IP address : 203.0.114.5"),
            std::string::npos)
      << "natpmpc read another external address";
  const std::string port = std::to_string(local_port_);
  const std::string held = output_of("ip netns exec " + other_ns_ + " natpmpc -g 10.77.55.1 -a " + port + " " + port +
                                     " udp 600");
  ASSERT_NE(held.find("Mapped public port " + port), std::string::npos)
      << "natpmpc could not map the port for the other host: " << held;
  const auto mapping = natpmp();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->external_addr, kReported);
  EXPECT_NE(mapping->external_port, local_port_) << "the router gave us a port another host holds";
  EXPECT_TRUE(reaches_candidate(mapping->external_port));
  release(*mapping);
  output_of("ip netns exec " + other_ns_ + " natpmpc -g 10.77.55.1 -a " + port + " " + port + " udp 0");
}

TEST_F(MiniupnpdNetns, DiscoveryPrefersPcpReleasesTheUpnpMappingAndCachesTheMethod) {
  MappingCache cache;
  const auto mapping = acquire(cache);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "PCP");
  EXPECT_EQ(cache.get(kHost, clock_->monotonic()), CachedState(mapping->protocol));
  // The UPnP-IGD attempt ran too: a mapping of its own (at the alternative port) goes back in the background,
  // and one that is the PCP forward itself stays.
  const std::string alternative = listed(alternative_external_port(local_port_), "10.77.56.2", local_port_);
  EXPECT_TRUE(wait_until([&] { return squeezed(upnpc_list()).find(alternative) == std::string::npos; }))
      << upnpc_list();
  EXPECT_TRUE(reaches_candidate(mapping->external_port)) << "the PCP forward was removed";
  release(*mapping);
  ASSERT_TRUE(wait_until([&] { return !forwarded(); }));

  // Within its 600 s a cached method is the only one asked: a NAT-PMP entry gives a NAT-PMP mapping where
  // discovery would have given PCP.
  cache.set(kHost, PortMapProtocol(NatPmpProtocol{kRouterLan}), clock_->monotonic());
  const auto cached = acquire(cache);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->protocol_name, "NAT-PMP");
  release(*cached);
  ASSERT_TRUE(wait_until([&] { return !forwarded(); }));
}

TEST_F(MiniupnpdNetns, WithTheRouterGoneDiscoveryCachesTheUnsupportedMark) {
  daemon_.reset();
  MappingCache cache;
  EXPECT_FALSE(acquire(cache));
  EXPECT_TRUE(cache.is_unsupported(kHost, clock_->monotonic()));
  EXPECT_FALSE(cache.is_unsupported(kHost, clock_->monotonic() + CACHED_UNSUPPORTED_LIFETIME));
  EXPECT_FALSE(acquire(cache)) << "the mark holds";
}

TEST_F(MiniupnpdNetns, AnAgentGathersARouterMappedCandidateWithEachMethodAndItsCloseRemovesTheForward) {
  // The method each gathering asks, through the process's cache: discovery alone would always pick PCP.
  const auto upnp_mapping = upnp();
  ASSERT_TRUE(upnp_mapping);
  release(*upnp_mapping);
  ASSERT_TRUE(wait_until([&] { return !forwarded(); }));
  const std::vector<PortMapProtocol> methods = {PcpProtocol{kRouterLan}, NatPmpProtocol{kRouterLan},
                                                upnp_mapping->protocol};
  for (const PortMapProtocol& method : methods) {
    process_mapping_cache().set(kHost, method, runtime::system_clock()->monotonic());
    testing::NamespacedAgent host;
    AgentConfig config;
    config.candidate_types = {CandidateType::Host, CandidateType::ServerReflexive};
    config.network_types = {NetworkType::Udp4};
    host.open(host_ns_, std::move(config));
    CandidatePtr mapped;
    for (const auto& candidate : host.gather()) {
      if (candidate->priority() == PORTMAP_CANDIDATE_PRIORITY) mapped = candidate;
    }
    ASSERT_TRUE(mapped);
    const auto conn = std::dynamic_pointer_cast<PortMappedConn>(mapped->conn());
    ASSERT_TRUE(conn);
    SCOPED_TRACE(conn->mapping().protocol_name);
    EXPECT_EQ(conn->mapping().protocol, method) << "the cached method alone was asked";
    EXPECT_EQ(mapped->candidate_type(), CandidateType::ServerReflexive);
    EXPECT_EQ(mapped->network_type(), NetworkType::Udp4);
    EXPECT_EQ(mapped->component(), 1);
    EXPECT_EQ(mapped->address(), "203.0.114.5");
    const std::uint16_t internal = conn->local_addr()->port;
    EXPECT_EQ(mapped->port(), internal);
    ASSERT_TRUE(mapped->related_address());
    EXPECT_EQ(mapped->related_address()->address, "10.77.56.2");
    EXPECT_EQ(mapped->related_address()->port, internal);
    EXPECT_NE(mapped->marshal().find(" 1778384895 "), std::string::npos) << mapped->marshal();
    const std::string entry = listed(mapped->port(), "10.77.56.2", internal);
    EXPECT_NE(squeezed(upnpc_list()).find(entry), std::string::npos) << upnpc_list();

    ASSERT_TRUE(host.agent->close());
    EXPECT_TRUE(wait_until([&] { return squeezed(upnpc_list()).find(entry) == std::string::npos; }))
        << "the router still lists the mapping after the agent closed: " << upnpc_list();
  }
}

}  // namespace
}  // namespace zv::ice::portmap
