// PCP and NAT-PMP exchanges between a host (10.77.54.2) and scripted gateways on the LAN side of a router
// namespace (10.77.54.1 and 10.77.54.254, port 5351), with a third address (10.77.54.3) that answers in the
// gateway's place.
#include "core/ice/agent/portmap_natpmp_pcp.hpp"

#include "core/ice/agent/portmap_conn.hpp"

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/test_support/netns.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using testing::kHangGuard;
using testing::start_on;

const Ipv4 kPcpHost = make_address_v4("10.77.54.2");
const Ipv4 kGatewayOne = make_address_v4("10.77.54.1");
const Ipv4 kGatewayTwo = make_address_v4("10.77.54.254");
const Ipv4 kPcpImpostor = make_address_v4("10.77.54.3");
const Ipv4 kExternal = make_address_v4("203.0.114.5");

struct Seen {
  Ipv4 gateway;
  udp::endpoint from;
  Bytes request;
};

// Where an answer leaves from: the gateway's port 5351, another port of the gateway, or another address.
enum class ReplyFrom { ServerPort, OtherPort, Impostor };
struct Reply {
  Bytes bytes;
  ReplyFrom from = ReplyFrom::ServerPort;
};
using Script = std::function<std::optional<Reply>(const Ipv4& gateway, const Bytes& request)>;

// UDP port 5351 on both gateway addresses inside the router namespace; each request is noted and answered as the
// script says.
class Gateways {
 public:
  Gateways(const std::string& ns, Script script) : script_(std::move(script)) {
    failure_ = testing::run_in_namespace(ns, [&] {
      for (const Ipv4& ip : {kGatewayOne, kGatewayTwo}) {
        servers_.emplace_back(io_, udp::endpoint(ip, NATPMP_PCP_SERVER_PORT));
        other_ports_.emplace_back(io_, udp::endpoint(ip, 0));
      }
      impostor_.emplace(io_, udp::endpoint(kPcpImpostor, 0));
    });
    if (!failure_.empty()) return;
    for (std::size_t i = 0; i < servers_.size(); ++i) receive(i);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Gateways() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  const std::string& failure() const { return failure_; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits, within a generous bound, until `count` requests have come; false when they did not.
  bool wait_for(std::size_t count) {
    for (const auto give_up = std::chrono::steady_clock::now() + kHangGuard; std::chrono::steady_clock::now() < give_up;) {
      if (seen().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void receive(std::size_t i) {
    servers_[i].async_receive_from(asio::buffer(buffer_), from_, [this, i](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      const Ipv4 gateway = servers_[i].local_endpoint().address().to_v4();
      const Bytes request(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({gateway, from_, request});
      }
      if (auto reply = script_(gateway, request)) {
        udp::socket& out = reply->from == ReplyFrom::ServerPort ? servers_[i]
                           : reply->from == ReplyFrom::OtherPort ? other_ports_[i]
                                                                 : *impostor_;
        out.send_to(asio::buffer(reply->bytes), from_, 0, ec);
      }
      receive(i);
    });
  }

  Script script_;
  std::string failure_;
  asio::io_context io_;
  std::vector<udp::socket> servers_;
  std::vector<udp::socket> other_ports_;
  std::optional<udp::socket> impostor_;
  std::array<std::uint8_t, 1500> buffer_{};
  udp::endpoint from_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

Bytes pcp_success(const Bytes& request, std::uint16_t external_port) {
  Bytes a(request.begin(), request.begin() + 60);
  a[1] = 0x81;
  a[3] = 0;
  a[42] = static_cast<std::uint8_t>(external_port >> 8);
  a[43] = static_cast<std::uint8_t>(external_port);
  std::fill(a.begin() + 44, a.begin() + 54, 0);
  a[54] = a[55] = 0xFF;
  const auto ext = kExternal.to_bytes();
  std::copy(ext.begin(), ext.end(), a.begin() + 56);
  return a;
}
Bytes pcp_unsupported_version() { return Bytes{2, 0x81, 0, 1, 0, 0, 0, 0}; }
Bytes natpmp_external(const Ipv4& ip) {
  const auto b = ip.to_bytes();
  return {0, 128, 0, 0, 0, 0, 0, 9, b[0], b[1], b[2], b[3]};
}
Bytes natpmp_mapped(const Bytes& request, std::uint16_t external_port) {
  return {0,          129, 0, 0, 0, 0, 0, 9, request[4], request[5], static_cast<std::uint8_t>(external_port >> 8),
          static_cast<std::uint8_t>(external_port), 0, 0, 0x07, 0x08};
}
bool is_pcp(const Bytes& r) { return r.size() == 60 && r[0] == 2; }
bool is_natpmp_external(const Bytes& r) { return r == Bytes{0, 0}; }

class PortmapNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failure = pair_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(testing::Namespaces::setup({
        "ip -n " + pair_.name(0) + " addr add 10.77.54.254/24 dev zva0",
        "ip -n " + pair_.name(0) + " addr add 10.77.54.3/24 dev zva0",
    }));
    const std::string entered = testing::run_in_namespace(pair_.name(1), [&] {
      auto created = runtime::Runtime::create(2, "portmap-netns");
      if (created) host_ = std::move(*created);
    });
    ASSERT_TRUE(entered.empty()) << entered;
    ASSERT_TRUE(host_);
    // The host's socket for the candidate being mapped.
    candidate_ = testing::bind_udp_in(pair_.name(1), host_->executor(), {kPcpHost, 0});
    ASSERT_TRUE(candidate_);
    local_port_ = (*candidate_)->local_addr()->port;
  }

  std::optional<PortMapping> map() {
    auto done = start_on(*host_, map_via_natpmp_pcp(host_->executor(), runtime::system_clock(), kPcpHost, local_port_));
    EXPECT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
    return done.get();
  }
  void release(const PortMapping& mapping) {
    auto released = [](asio::any_io_executor executor, PortMapRelease release) -> asio::awaitable<bool> {
      co_await delete_port_mapping(std::move(executor), runtime::system_clock(), std::move(release));
      co_return true;
    };
    auto done = start_on(*host_, released(host_->executor(), mapping.release));
    EXPECT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
  }

  testing::NamespacePair pair_{54};
  std::unique_ptr<runtime::Runtime> host_;
  net::IoResult<std::shared_ptr<net::DatagramConn>> candidate_;
  std::uint16_t local_port_ = 0;
};

TEST_F(PortmapNetns, PcpMapsOnTheFirstGatewayAndTheReleaseRepeatsItsNonce) {
  Gateways gateways(pair_.name(0), [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
    if (is_pcp(r)) return Reply{pcp_success(r, 40000)};
    return std::nullopt;
  });
  ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "PCP");
  EXPECT_EQ(mapping->protocol, PortMapProtocol(PcpProtocol{kGatewayOne}));
  EXPECT_EQ(mapping->external_addr, kExternal);
  EXPECT_EQ(mapping->external_port, 40000);
  ASSERT_EQ(gateways.seen().size(), 1u);
  const Seen map_request = gateways.seen()[0];
  EXPECT_EQ(map_request.from.address(), kPcpHost);

  release(*mapping);
  ASSERT_TRUE(gateways.wait_for(2));
  const Seen release_request = gateways.seen()[1];
  EXPECT_EQ(release_request.from.address(), kPcpHost);
  EXPECT_EQ(release_request.request,
            build_pcp_map_request(kPcpHost, local_port_, 0, 0, std::get<PcpRelease>(mapping->release).nonce));
  EXPECT_EQ(Bytes(release_request.request.begin() + 24, release_request.request.begin() + 36),
            Bytes(map_request.request.begin() + 24, map_request.request.begin() + 36));
}

TEST_F(PortmapNetns, NatPmpAfterAnUnsupportedPcpAcceptsAnotherSourcePortAndAnotherGrantedPort) {
  Gateways gateways(pair_.name(0), [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
    if (is_pcp(r)) return Reply{pcp_unsupported_version()};
    if (is_natpmp_external(r)) return Reply{natpmp_external(kExternal), ReplyFrom::OtherPort};
    if (r.size() == 12 && r[1] == 1) return Reply{natpmp_mapped(r, 40001)};
    return std::nullopt;
  });
  ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol_name, "NAT-PMP");
  EXPECT_EQ(mapping->protocol, PortMapProtocol(NatPmpProtocol{kGatewayOne}));
  EXPECT_EQ(mapping->external_addr, kExternal);
  EXPECT_EQ(mapping->external_port, 40001);
  const auto seen = gateways.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].request, build_natpmp_map_request(local_port_, local_port_, 1800));
  EXPECT_EQ(seen[1].from, seen[2].from) << "both NAT-PMP requests leave from one socket";

  release(*mapping);
  ASSERT_TRUE(gateways.wait_for(4));
  const Seen release_request = gateways.seen()[3];
  EXPECT_EQ(release_request.from.address(), kPcpHost) << "the router keys the mapping by the client's address";
  EXPECT_EQ(release_request.request, build_natpmp_map_request(local_port_, 0, 0));
}

TEST_F(PortmapNetns, ASilentFirstGatewayLeavesItToTheSecond) {
  Gateways gateways(pair_.name(0), [](const Ipv4& gateway, const Bytes& r) -> std::optional<Reply> {
    if (gateway == kGatewayOne) return std::nullopt;
    if (is_pcp(r)) return std::nullopt;
    if (is_natpmp_external(r)) return Reply{natpmp_external(kExternal)};
    return Reply{natpmp_mapped(r, 40002)};
  });
  ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->protocol, PortMapProtocol(NatPmpProtocol{kGatewayTwo}));
  std::vector<std::pair<Ipv4, std::string>> order;
  for (const Seen& s : gateways.seen()) {
    order.emplace_back(s.gateway, is_pcp(s.request) ? "pcp" : is_natpmp_external(s.request) ? "external" : "map");
  }
  const std::vector<std::pair<Ipv4, std::string>> expected = {
      {kGatewayOne, "pcp"}, {kGatewayOne, "external"}, {kGatewayTwo, "pcp"},
      {kGatewayTwo, "external"}, {kGatewayTwo, "map"}};
  EXPECT_EQ(order, expected) << "PCP before NAT-PMP, .1 before .254, no second try";
}

TEST_F(PortmapNetns, UnacceptableAnswersGiveNoMapping) {
  struct Case {
    const char* what;
    Script script;
    std::size_t requests;  // what the gateways see in all
  };
  const std::vector<Case> cases = {
      {"a carrier-grade NAT address stops NAT-PMP before the map request",
       [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
         if (is_natpmp_external(r)) return Reply{natpmp_external(make_address_v4("100.64.0.1"))};
         return std::nullopt;
       },
       4},
      {"answers from another address do not count",
       [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
         if (is_pcp(r)) return Reply{pcp_success(r, 40000), ReplyFrom::Impostor};
         if (is_natpmp_external(r)) return Reply{natpmp_external(kExternal), ReplyFrom::Impostor};
         return std::nullopt;
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gateways gateways(pair_.name(0), c.script);
    ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
    EXPECT_FALSE(map());
    EXPECT_EQ(gateways.seen().size(), c.requests);
  }
}

Bytes with_lifetime(Bytes answer, std::uint32_t seconds) {
  for (int i = 0; i < 4; ++i) answer[4 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
  return answer;
}
std::size_t count_pcp(const std::vector<Seen>& seen, std::uint32_t lifetime) {
  return std::ranges::count_if(seen, [&](const Seen& s) {
    return is_pcp(s.request) && (std::uint32_t{s.request[6]} << 8 | s.request[7]) == lifetime && s.request[4] == 0 &&
           s.request[5] == 0;
  });
}

TEST_F(PortmapNetns, AMappedConnectionReleasesOnceWhetherClosedTwiceOrDropped) {
  Gateways gateways(pair_.name(0), [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
    if (is_pcp(r)) return Reply{pcp_success(r, 40000)};
    return std::nullopt;
  });
  ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  auto conn = PortMappedConn::create(host_->executor(), runtime::system_clock(), *candidate_, *mapping);
  EXPECT_EQ(conn->local_addr(), (*candidate_)->local_addr()) << "the socket's own address, not the external one";
  auto close_twice = [](std::shared_ptr<PortMappedConn> conn) -> asio::awaitable<bool> {
    const auto first = co_await conn->close();
    (void)co_await conn->close();
    co_return bool(first);
  };
  auto closed = start_on(*host_, close_twice(conn));
  ASSERT_EQ(closed.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  ASSERT_TRUE(gateways.wait_for(2));
  EXPECT_EQ(gateways.seen()[1].request,
            build_pcp_map_request(kPcpHost, local_port_, 0, 0, std::get<PcpRelease>(mapping->release).nonce));
  conn.reset();

  // A second mapping whose connection is dropped without a close is released all the same.
  auto other = testing::bind_udp_in(pair_.name(1), host_->executor(), {kPcpHost, 0});
  ASSERT_TRUE(other);
  auto second = *mapping;
  std::get<PcpRelease>(second.release).internal_port = (*other)->local_addr()->port;
  PortMappedConn::create(host_->executor(), runtime::system_clock(), *other, second).reset();
  ASSERT_TRUE(gateways.wait_for(3));
  EXPECT_EQ(gateways.seen()[2].request, build_pcp_map_request(kPcpHost, (*other)->local_addr()->port, 0, 0,
                                                              std::get<PcpRelease>(second.release).nonce));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(gateways.seen().size(), 3u) << "one release per mapping";
}

TEST_F(PortmapNetns, AMappedConnectionRenewsAtHalfTheGrantedLease) {
  Gateways gateways(pair_.name(0), [](const Ipv4&, const Bytes& r) -> std::optional<Reply> {
    if (is_pcp(r)) return Reply{with_lifetime(pcp_success(r, 40000), 4)};
    return std::nullopt;
  });
  ASSERT_TRUE(gateways.failure().empty()) << gateways.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->lifetime_secs, 4u);
  auto conn = PortMappedConn::create(host_->executor(), runtime::system_clock(), *candidate_, *mapping);
  ASSERT_TRUE(gateways.wait_for(2)) << "no renewal";
  const Seen renewal = gateways.seen()[1];
  EXPECT_EQ(renewal.request, build_pcp_map_request(kPcpHost, local_port_, 40000, 1800,
                                                   std::get<PcpRelease>(mapping->release).nonce))
      << "the same nonce, asking for the granted port";
  ASSERT_TRUE(gateways.wait_for(3)) << "the renewed lease is renewed again";
  auto closed = start_on(*host_, [](std::shared_ptr<PortMappedConn> conn) -> asio::awaitable<bool> {
    co_return bool(co_await conn->close());
  }(conn));
  ASSERT_EQ(closed.wait_for(kHangGuard), std::future_status::ready);
  bool released = false;
  for (const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
       !released && std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    released = count_pcp(gateways.seen(), 0) == 1;
  }
  EXPECT_TRUE(released) << "the release follows the close";
}

}  // namespace
}  // namespace zv::ice::portmap
