#pragma once
// Two nodes, a host and a client, in the namespaces of a lab network, signed in to its development server,
// with coturn in the middle when asked (header only, no test framework, for tests and benchmarks; needs root).
// Every thread of a node starts in its namespace, so each socket the node opens (signaling, account calls, ICE)
// is there.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/lab_network_test_support.hpp"
#include "core/node/node_state.hpp"

namespace zv::node::testing {

// One signed-in node of the lab's account. A lab's Device type adds what records its slots: a table() of
// callbacks and wait_state(text), which waits (with a generous bound) until slot 0 has raised that text.
struct LabNode {
  std::string ns;
  std::string name;
  ZvNodeHandle handle = nullptr;
  std::string device_id;

  NodeState& state() const { return *node_of(handle).state(); }
};

// The one TURN transport whose URL the server hands out.
enum class RelayTransport { udp, tcp, tls };

template <class Device>
class SessionLab {
 public:
  struct Options {
    bool route_between = true;  // false: only the relay joins the two nodes
    // coturn in the middle, its URL and secret handed out by the server. It relays only between its own relayed
    // addresses, never to a node's own address, so that each node's road is its relay.
    bool relay = false;
    RelayTransport relay_transport = RelayTransport::udp;
    // The nodes keep the built-in STUN servers (DEFAULT_STUN_URLS), as a node with default settings does;
    // otherwise they have none, and the relay (when there is one) is the only server they are given.
    bool built_in_stun = false;
  };

  explicit SessionLab(Options options) : network({options.route_between}), options_(options) {}
  ~SessionLab() {
    // The nodes first, before what records their slots and before the server they hold sockets to.
    for (auto* d : {client.get(), host.get()}) {
      if (d) zv_node_destroy(std::exchange(d->handle, nullptr));
    }
  }
  SessionLab(const SessionLab&) = delete;
  SessionLab& operator=(const SessionLab&) = delete;

  // Builds the network, starts the servers and signs both nodes in, the host first. Empty, or what failed.
  std::string start() {
    if (auto failure = network.make_namespaces(); !failure.empty()) return failure;
    std::vector<std::string> turn_urls;
    if (options_.relay) {
      const std::string ip = LabNetwork::middle_ip();
      relays_.emplace(ca_, ice::testing::CoturnRelays::Options{
                               ip,
                               network.middle_ns(),
                               {"--use-auth-secret", "--static-auth-secret", kTurnSecret, "--denied-peer-ip",
                                LabNetwork::client_ip(), "--denied-peer-ip", LabNetwork::host_ip()}});
      if (!relays_->error().empty()) return "coturn: " + relays_->error();
      turn_urls = {relay_url(ip)};
      // The nodes check the relay's certificate, which the lab's CA signed.
      if (options_.relay_transport == RelayTransport::tls &&
          !ice::turn_tcp_conn::trust_extra_ca_for_tests(ca_.ca_file())) {
        return "cannot trust the lab's CA";
      }
    }
    if (auto failure = network.start_server(turn_urls, options_.relay ? kTurnSecret : ""); !failure.empty()) {
      return failure;
    }
    host = std::make_unique<Device>();
    client = std::make_unique<Device>();
    if (auto failure = sign_in(*host, network.host_ns(), "书房的电脑", true); !failure.empty()) return failure;
    if (auto failure = sign_in(*client, network.client_ns(), "笔记本", false); !failure.empty()) return failure;
    zv_node_set_host_enabled(host->handle, 1);
    return {};
  }

  devserver::Server& server() { return network.server(); }

  LabNetwork network;
  std::unique_ptr<Device> host;
  std::unique_ptr<Device> client;

 private:
  static constexpr const char* kTurnSecret = "zv-lab-turn-secret";

  std::string relay_url(const std::string& ip) const {
    const std::string udp_tcp = ip + ":" + std::to_string(relays_->port());
    switch (options_.relay_transport) {
      case RelayTransport::udp: return "turn:" + udp_tcp + "?transport=udp";
      case RelayTransport::tcp: return "turn:" + udp_tcp + "?transport=tcp";
      case RelayTransport::tls: return "turns:" + ip + ":" + std::to_string(relays_->tls_port()) + "?transport=tcp";
    }
    return {};
  }

  // Creates the node inside ns (its threads stay there), signs it in and connects its signaling.
  std::string sign_in(Device& d, const std::string& ns, const std::string& name, bool first) {
    d.ns = ns;
    d.name = name;
    const std::string base = network.server_base();
    std::string failure;
    const std::string entered = ice::testing::run_in_namespace(ns, [&] {
      NodeOptions options;
      if (!options_.built_in_stun) options.default_stun_urls = {};
      d.handle = create_node_handle(d.table(), std::move(options));
      if (!d.handle) {
        failure = "cannot create the node";
        return;
      }
      char* text = first ? zv_node_register(d.handle, base.c_str(), "ann@example.com", "password1", "Ann")
                         : zv_node_login(d.handle, base.c_str(), "ann@example.com", "password1");
      const auto result = boost::json::parse(text).as_object();
      zv_string_free(text);
      if (!result.at("ok").as_bool()) {
        failure = "sign-in failed: " + boost::json::serialize(result);
        return;
      }
      const std::string token(result.at("data").at("access_token").as_string());
      d.device_id = std::string(result.at("data").at("device_id").as_string());
      if (zv_node_connect_signaling(d.handle, base.c_str(), token.c_str(), d.device_id.c_str(), name.c_str(), 4, 2,
                                    "Debian 12", 1920, 1080, 60) != 1) {
        failure = "cannot start the signaling connection";
      }
    });
    if (!entered.empty()) return entered;
    if (!failure.empty()) return failure;
    if (!d.wait_state("1|connected")) return name + " never connected to the server";
    return {};
  }

  Options options_;
  ice::testing::TestCa ca_;
  std::optional<ice::testing::CoturnRelays> relays_;  // ends before the network's namespaces
};

}  // namespace zv::node::testing
