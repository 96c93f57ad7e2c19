#pragma once
// Three network namespaces for tests and benchmarks of two devices (header only, no test framework; needs root
// and the ip tool): a client's and a host's, each joined by a veth pair to a middle namespace that runs the
// development server. The middle routes between the two when asked, so that host candidates meet; otherwise
// the two reach only the middle, and meet through a relay there whose URLs the server hands out. Whatever a
// thread opens after entering a side's namespace (and every thread it starts) is there.
#include <filesystem>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/ice/test_support/netns.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::node::testing {

class LabNetwork {
 public:
  struct Options {
    bool route_between = true;  // false: only a relay joins the two sides
  };

  // The client's side is 10.77.<kSubnet>.0/24, the host's the next one; the middle holds .1 of both.
  static constexpr int kSubnet = 70;
  static std::string middle_ip() { return address(0, 1); }
  static std::string client_ip() { return address(0, 2); }
  static std::string host_ip() { return address(1, 2); }

  explicit LabNetwork(Options options)
      : options_(options), namespaces_("zvlab-"), dir_(devserver::testing::scratch_dir("lab_network")) {}
  ~LabNetwork() {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LabNetwork(const LabNetwork&) = delete;
  LabNetwork& operator=(const LabNetwork&) = delete;

  // Builds the namespaces. Empty, or what failed.
  std::string make_namespaces() {
    middle_ = namespaces_.add("s");
    client_ = namespaces_.add("c");
    host_ = namespaces_.add("h");
    if (middle_.empty() || client_.empty() || host_.empty()) {
      return "cannot create the network namespaces (needs root and the ip tool)";
    }
    const std::vector<std::string> steps = {
        "ip -n " + client_ + " link add zvc0 type veth peer name zvs0 netns " + middle_,
        "ip -n " + host_ + " link add zvh0 type veth peer name zvs1 netns " + middle_,
        "ip -n " + client_ + " addr add " + client_ip() + "/24 dev zvc0",
        "ip -n " + middle_ + " addr add " + address(0, 1) + "/24 dev zvs0",
        "ip -n " + host_ + " addr add " + host_ip() + "/24 dev zvh0",
        "ip -n " + middle_ + " addr add " + address(1, 1) + "/24 dev zvs1",
        "ip -n " + client_ + " link set zvc0 up",
        "ip -n " + middle_ + " link set zvs0 up",
        "ip -n " + middle_ + " link set zvs1 up",
        "ip -n " + host_ + " link set zvh0 up",
        "ip -n " + client_ + " route add default via " + address(0, 1),
        "ip -n " + host_ + " route add default via " + address(1, 1),
        "ip netns exec " + middle_ + " sysctl -qw net.ipv4.ip_forward=" + (options_.route_between ? "1" : "0"),
    };
    for (const auto& step : steps) {
      if (!ice::testing::run_quietly(step)) return "namespace setup failed: " + step;
    }
    return {};
  }

  // Starts the server in the middle, handing out these relay URLs with credentials made from turn_secret (none
  // when empty). Empty, or what failed.
  std::string start_server(std::vector<std::string> turn_urls = {}, std::string turn_secret = {}) {
    devserver::Options o;
    o.host = middle_ip();
    o.port = 0;
    o.db_path = (dir_ / "state.sqlite3").string();
    o.email_verification = false;
    o.turn_urls = std::move(turn_urls);
    o.turn_secret = std::move(turn_secret);
    // The server's thread starts in the middle, so its sockets are there.
    return ice::testing::run_in_namespace(middle_, [&] { server_.emplace(o); });
  }

  // Both steps, without a relay.
  std::string start() {
    if (auto failure = make_namespaces(); !failure.empty()) return failure;
    return start_server();
  }

  const std::string& middle_ns() const { return middle_; }
  const std::string& client_ns() const { return client_; }
  const std::string& host_ns() const { return host_; }
  devserver::Server& server() { return server_->server(); }
  std::uint16_t server_port() const { return server_->port(); }
  std::string server_base() const { return "http://" + middle_ip() + ":" + std::to_string(server_->port()); }

  // Cuts the road through the middle between the two sides with an nftables rule (the middle's own server and
  // relay still reach both), or opens it again.
  bool block_direct() {
    const std::string nft = "ip netns exec " + middle_ + " nft ";
    return ice::testing::run_quietly(nft + "add table inet zvlab") &&
           ice::testing::run_quietly(
               nft + "'add chain inet zvlab forward { type filter hook forward priority 0; policy accept; }'") &&
           ice::testing::run_quietly(nft + "add rule inet zvlab forward drop");
  }
  bool lift_block() { return ice::testing::run_quietly("ip netns exec " + middle_ + " nft flush chain inet zvlab forward"); }

  // The UDP datagrams that left a side's interface since count_datagrams(), by where they went: to the other
  // side, to the router protocols of its own link (NAT-PMP and PCP on port 5351 of the gateways it tries there,
  // SSDP to 239.255.255.250:1900), or anywhere else.
  struct Datagrams {
    std::uint64_t peer = 0;
    std::uint64_t router = 0;
    std::uint64_t other = 0;
  };
  // Starts counting on the host's side (true) or the client's, with nftables counters in its namespace.
  bool count_datagrams(bool host_side) {
    const std::string& ns = host_side ? host_ : client_;
    const std::string device = host_side ? "zvh0" : "zvc0";
    const std::string peer = host_side ? client_ip() : host_ip();
    const std::string link = address(host_side ? 1 : 0, 0) + "/24";
    const std::string nft = "ip netns exec " + ns + " nft ";
    const std::string rule = nft + "add rule inet zvcount out ";
    return ice::testing::run_quietly(nft + "add table inet zvcount") &&
           ice::testing::run_quietly(nft + "'add chain inet zvcount out { type filter hook output priority 0; }'") &&
           ice::testing::run_quietly(rule + "oifname != " + device + " accept") &&
           ice::testing::run_quietly(rule + "meta l4proto != udp accept") &&
           ice::testing::run_quietly(rule + "ip daddr " + peer + " counter accept comment peer") &&
           ice::testing::run_quietly(rule + "ip daddr " + link + " udp dport 5351 counter accept comment router") &&
           ice::testing::run_quietly(rule + "ip daddr 239.255.255.250 udp dport 1900 counter accept comment router") &&
           ice::testing::run_quietly(rule + "counter comment other");
  }
  std::optional<Datagrams> datagrams(bool host_side) const {
    const auto listed =
        ice::testing::command_output("ip netns exec " + (host_side ? host_ : client_) + " nft list chain inet zvcount out");
    if (!listed) return std::nullopt;
    Datagrams counted;
    static const std::regex kCounter(R"(counter packets (\d+) bytes \d+.*comment "?(\w+))");
    for (auto it = std::sregex_iterator(listed->begin(), listed->end(), kCounter); it != std::sregex_iterator(); ++it) {
      const std::uint64_t packets = std::stoull((*it)[1].str());
      const std::string kind = (*it)[2].str();
      (kind == "peer" ? counted.peer : kind == "router" ? counted.router : counted.other) += packets;
    }
    return counted;
  }

  // Takes the client's address (its only road) away, or gives it back with its default route.
  bool set_client_address(bool present) {
    const std::string ip = "ip -n " + client_ + " ";
    if (!present) return ice::testing::run_quietly(ip + "addr del " + client_ip() + "/24 dev zvc0");
    return ice::testing::Namespaces::setup(
        {ip + "addr add " + client_ip() + "/24 dev zvc0", ip + "route replace default via " + middle_ip()});
  }

 private:
  static std::string address(int side, int last) {
    return "10.77." + std::to_string(kSubnet + side) + "." + std::to_string(last);
  }

  Options options_;
  ice::testing::Namespaces namespaces_;
  std::filesystem::path dir_;
  std::string middle_, client_, host_;
  std::optional<devserver::testing::RunningServer> server_;
};

}  // namespace zv::node::testing
