#pragma once
// A lab of real NATs in network namespaces (header only, no test framework): two hosts, each on its own LAN
// behind its own router, whose nftables rules give it one NAT behaviour, and a "public" namespace between the
// routers that carries their WAN links and the STUN/TURN server's address.
//
//   host a 10.77.71.2 -- zvl0 10.77.71.1 router ra zvw0 203.0.114.10/30 -- zvpa 203.0.114.9 ┐
//                                                                                        public p, 203.0.114.1
//   host b 10.77.72.2 -- zvl0 10.77.72.1 router rb zvw0 203.0.114.18/30 -- zvpb 203.0.114.17 ┘
//
// The public segment uses 203.0.114.0/24, an address range the agent and the port-mapping code take for public
// (private ranges would change which pairs they form and which mappings they accept); every one of those
// addresses exists only inside the lab's namespaces, so nothing is ever sent beyond them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ice/test_support/netns.hpp"

namespace zv::ice::testing {

// Mapping and filtering (RFC 4787) of one router:
// - FullCone: endpoint-independent mapping and filtering (anyone may send to a mapping);
// - AddressRestricted: endpoint-independent mapping, address-dependent filtering;
// - PortRestricted: endpoint-independent mapping, address-and-port-dependent filtering;
// - Symmetric: a random source port for every new destination, address-and-port-dependent filtering.
enum class NatType { FullCone, AddressRestricted, PortRestricted, Symmetric };

inline constexpr NatType kNatTypes[] = {NatType::FullCone, NatType::AddressRestricted, NatType::PortRestricted,
                                        NatType::Symmetric};

inline std::string_view to_text(NatType type) {
  switch (type) {
    case NatType::FullCone: return "full-cone";
    case NatType::AddressRestricted: return "address-restricted";
    case NatType::PortRestricted: return "port-restricted";
    case NatType::Symmetric: return "symmetric";
  }
  return "?";
}

// The nftables ruleset of a router whose host is `host_ip`, WAN interface "zvw0". The chains miniupnpd fills
// (named as in its configuration) are there on every router, empty unless a test starts miniupnpd.
inline std::string nat_ruleset(NatType type, const std::string& host_ip) {
  const bool inbound_to_host = type == NatType::FullCone || type == NatType::AddressRestricted;
  std::string rules = "table inet zvnat {\n";
  if (type == NatType::AddressRestricted) {
    rules += "  set contacted { type ipv4_addr; flags dynamic, timeout; timeout 10m; }\n";
  }
  rules +=
      "  chain miniupnpd { }\n"
      "  chain prerouting_miniupnpd { }\n"
      "  chain postrouting_miniupnpd { }\n"
      // An unsolicited datagram for the router itself is dropped before its connection-tracking entry is
      // confirmed: such an entry would hold the port a later outbound flow needs, and the NAT would then move
      // that flow to another port, which no endpoint-independent NAT does.
      "  chain input { type filter hook input priority 0; policy accept;\n"
      "    iifname \"zvw0\" ct state new meta l4proto udp drop; }\n"
      "  chain prerouting { type nat hook prerouting priority -100; policy accept;\n"
      "    jump prerouting_miniupnpd;\n";
  // The mapping keeps the host's port (no other host shares the router), so an inbound flow to a port is the
  // flow to the host's socket of that port.
  if (inbound_to_host) rules += "    iifname \"zvw0\" meta l4proto udp dnat ip to " + host_ip + ";\n";
  rules +=
      "  }\n"
      "  chain forward { type filter hook forward priority 0; policy accept;\n"
      "    jump miniupnpd;\n"
      "    ct state established,related accept;\n";
  if (type == NatType::AddressRestricted) {
    rules +=
        "    oifname \"zvw0\" update @contacted { ip daddr };\n"
        "    iifname \"zvw0\" ip saddr != @contacted drop;\n";
  }
  rules +=
      "  }\n"
      "  chain postrouting { type nat hook postrouting priority 100; policy accept;\n"
      "    jump postrouting_miniupnpd;\n";
  rules += type == NatType::Symmetric ? "    oifname \"zvw0\" masquerade random;\n" : "    oifname \"zvw0\" masquerade;\n";
  rules += "  }\n}\n";
  return rules;
}

class NatLab {
 public:
  struct Side {
    NatType nat;
    std::string host;    // namespace of the host
    std::string router;  // namespace of its router
    std::string host_ip;
    std::string router_lan_ip;
    std::string router_wan_ip;
  };

  static constexpr const char* kPublicIp = "203.0.114.1";  // the STUN/TURN server's address

  NatLab(NatType a, NatType b) : namespaces_("zvnat-") {
    sides_[0] = Side{a, "", "", "10.77.71.2", "10.77.71.1", "203.0.114.10"};
    sides_[1] = Side{b, "", "", "10.77.72.2", "10.77.72.1", "203.0.114.18"};
  }
  ~NatLab() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  NatLab(const NatLab&) = delete;
  NatLab& operator=(const NatLab&) = delete;

  // Builds every namespace, link, route and ruleset. Empty, or what failed; a test fails with the text.
  std::string create() {
    public_ = namespaces_.add("p");
    if (public_.empty()) return "cannot create network namespaces (needs root and the ip tool)";
    char dir_template[] = "/tmp/zv-natlab-XXXXXX";
    if (!mkdtemp(dir_template)) return "cannot create a scratch directory";
    dir_ = dir_template;
    std::vector<std::string> steps = {
        "ip -n " + public_ + " addr add " + kPublicIp + "/32 dev lo",
        "ip netns exec " + public_ + " sysctl -qw net.ipv4.ip_forward=1",
    };
    for (int i = 0; i < 2; ++i) {
      Side& side = sides_[i];
      const std::string letter = i == 0 ? "a" : "b";
      side.router = namespaces_.add("r" + letter);
      side.host = namespaces_.add("h" + letter);
      if (side.router.empty() || side.host.empty()) return "cannot create network namespaces";
      const std::string public_end = i == 0 ? "203.0.114.9" : "203.0.114.17";
      const std::string public_if = "zvp" + letter;
      const std::vector<std::string> side_steps = {
          "ip -n " + side.router + " link add zvl0 type veth peer name zvh0 netns " + side.host,
          "ip -n " + side.router + " link add zvw0 type veth peer name " + public_if + " netns " + public_,
          "ip -n " + side.router + " addr add " + side.router_lan_ip + "/24 dev zvl0",
          "ip -n " + side.host + " addr add " + side.host_ip + "/24 dev zvh0",
          "ip -n " + side.router + " addr add " + side.router_wan_ip + "/30 dev zvw0",
          "ip -n " + public_ + " addr add " + public_end + "/30 dev " + public_if,
          "ip -n " + side.router + " link set zvl0 up",
          "ip -n " + side.router + " link set zvw0 up",
          "ip -n " + side.host + " link set zvh0 up",
          "ip -n " + public_ + " link set " + public_if + " up",
          "ip -n " + side.host + " route add default via " + side.router_lan_ip,
          "ip -n " + side.router + " route add default via " + public_end,
          "ip netns exec " + side.router + " sysctl -qw net.ipv4.ip_forward=1",
      };
      steps.insert(steps.end(), side_steps.begin(), side_steps.end());
    }
    for (const auto& step : steps) {
      if (!run_quietly(step)) return "lab setup failed: " + step;
    }
    for (const Side& side : sides_) {
      const std::string file = dir_ + "/" + side.router + ".nft";
      if (!write_file(file, nat_ruleset(side.nat, side.host_ip))) return "cannot write " + file;
      if (!run_quietly("ip netns exec " + side.router + " nft -f " + file)) {
        return "nft refused the " + std::string(to_text(side.nat)) + " ruleset (is nftables installed?)";
      }
    }
    // The public namespace forwards between the routers; the table holds the rule that can cut them apart.
    if (!run_quietly("ip netns exec " + public_ + " nft add table inet zvpublic") ||
        !run_quietly("ip netns exec " + public_ +
                     " nft 'add chain inet zvpublic forward { type filter hook forward priority 0; policy accept; }'")) {
      return "cannot set up the public namespace's filter";
    }
    return {};
  }

  // Drops everything the routers send each other directly (the relay still reaches both), or lets it pass again.
  bool block_direct() {
    return run_quietly("ip netns exec " + public_ + " nft add rule inet zvpublic forward ip saddr " +
                       sides_[0].router_wan_ip + " ip daddr " + sides_[1].router_wan_ip + " drop") &&
           run_quietly("ip netns exec " + public_ + " nft add rule inet zvpublic forward ip saddr " +
                       sides_[1].router_wan_ip + " ip daddr " + sides_[0].router_wan_ip + " drop");
  }
  bool lift_block() { return run_quietly("ip netns exec " + public_ + " nft flush chain inet zvpublic forward"); }

  // Datagrams the kernel dropped for want of room so far: each namespace's UDP sockets whose receive or send
  // buffer was full, and the machine's queues of received packets (one a CPU, shared by every namespace). A loss
  // the kernel counted here is the loaded machine's, not the agents'.
  std::string kernel_drops() const {
    std::string out;
    for (const std::string& ns : {public_, sides_[0].router, sides_[0].host, sides_[1].router, sides_[1].host}) {
      const auto snmp = command_output("ip netns exec " + ns + " cat /proc/net/snmp");
      out += ns.substr(namespaces_.name("").size()) + ": " + (snmp ? udp_buffer_errors(*snmp) : "?") + "; ";
    }
    std::uint64_t backlog = 0;
    if (std::FILE* f = std::fopen("/proc/net/softnet_stat", "r")) {
      unsigned processed = 0, dropped = 0;
      char rest[256];
      while (std::fscanf(f, "%x %x%255[^\n]", &processed, &dropped, rest) >= 2) backlog += dropped;
      std::fclose(f);
    }
    return out + "per-CPU backlog " + std::to_string(backlog);
  }

  const Side& side(int i) const { return sides_[i]; }
  const std::string& public_namespace() const { return public_; }
  // A scratch directory that lives as long as the lab.
  const std::string& dir() const { return dir_; }

 private:
  // "rcvbuf N sndbuf M" from the Udp lines of /proc/net/snmp.
  static std::string udp_buffer_errors(const std::string& snmp) {
    std::istringstream lines(snmp);
    std::string names, values;
    while (std::getline(lines, names)) {
      if (names.rfind("Udp: ", 0) == 0 && std::getline(lines, values)) break;
    }
    std::istringstream n(names), v(values);
    std::string name, value, out;
    while (n >> name && v >> value) {
      if (name == "RcvbufErrors") out += "rcvbuf " + value;
      if (name == "SndbufErrors") out += " sndbuf " + value;
    }
    return out;
  }

  static bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && written;
  }

  Namespaces namespaces_;
  std::string public_;
  std::string dir_;
  Side sides_[2];
};

}  // namespace zv::ice::testing
