#pragma once
// One agent on the manual clock with one local host candidate 10.0.0.1:5000 whose socket is in memory, and one
// remote host candidate 10.0.0.2:6000; the test (or a fuzz target) plays the peer and builds what it sends.
// Free of the test framework, so that fuzz targets can use it too.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/net/fake_conn_test_support.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/stun/integrity.hpp"

namespace zv::ice::testing {

inline constexpr std::string_view kLocalUfrag = "lufrag";
inline constexpr std::string_view kLocalPwd = "lpwd-0123456789abcdef";
inline constexpr std::string_view kRemoteUfrag = "rufrag";
inline constexpr std::string_view kRemotePwd = "rpwd-0123456789abcdef";

inline SocketAddress at(const char* ip, std::uint16_t port) { return net::testing::addr(ip, port); }

// What the peer puts into a request it sends us.
struct PeerRequest {
  bool controlling = true;  // ICE-CONTROLLING, else ICE-CONTROLLED
  bool use_candidate = false;
  std::string username = std::string(kLocalUfrag) + ":" + std::string(kRemoteUfrag);
  std::string pwd = std::string(kLocalPwd);
};

struct NoAttr {
  stun::Status add_to(stun::Message&) const { return {}; }
};

inline stun::Message build_request(const PeerRequest& r) {
  const AttrControl control{r.controlling ? Role::Controlling : Role::Controlled, 42};
  const stun::MessageType type{stun::Method::Binding, stun::MessageClass::Request};
  auto message = r.use_candidate
                     ? stun::Message::build(type, stun::new_transaction_id(), stun::Username{r.username},
                                            UseCandidateAttr{}, control, stun::Priority{1},
                                            stun::MessageIntegrity::short_term(r.pwd), stun::Fingerprint{})
                     : stun::Message::build(type, stun::new_transaction_id(), stun::Username{r.username}, NoAttr{},
                                            control, stun::Priority{1}, stun::MessageIntegrity::short_term(r.pwd),
                                            stun::Fingerprint{});
  return *message;
}

// The success response the peer sends to one of our requests.
inline stun::Message build_response(const stun::Message& request, std::string_view pwd = kRemotePwd) {
  return *stun::Message::build(stun::MessageType{stun::Method::Binding, stun::MessageClass::SuccessResponse},
                               request.transaction_id(), stun::XorMappedAddress{at("10.0.0.1", 5000)},
                               stun::MessageIntegrity::short_term(pwd), stun::Fingerprint{});
}

inline std::vector<std::uint8_t> bytes_of(const stun::Message& m) { return {m.raw().begin(), m.raw().end()}; }

struct Fixture {
  explicit Fixture(AgentConfig config = {}) {
    agent = AgentInternal::create(loop.executor(), loop.clock(), config);
    if (!agent->restart(std::string(kLocalUfrag), std::string(kLocalPwd))) std::abort();
    conn = std::make_shared<net::testing::FakeConn>(at("10.0.0.1", 5000));
    CandidateHostConfig local_config;
    local_config.base = {"", "udp", "10.0.0.1", 5000, 1, 0, "", conn};
    local = *std::move(local_config).new_candidate_host();
    agent->add_candidate(local);
    CandidateHostConfig remote_config;
    remote_config.base = {"", "udp", "10.0.0.2", 6000, 1, 0, "", nullptr};
    remote = *std::move(remote_config).new_candidate_host();
    agent->add_remote_candidate(remote);
    agent->on_connection_state_change([this](ConnectionState s) { states.push_back(s); });
  }
  ~Fixture() {
    (void)agent->close();
    loop.run_ready();
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  Status start(bool controlling) {
    auto started = agent->start_connectivity_checks(controlling, std::string(kRemoteUfrag), std::string(kRemotePwd));
    loop.run_ready();
    return started;
  }
  void deliver(std::vector<std::uint8_t> bytes, SocketAddress from = at("10.0.0.2", 6000)) {
    conn->deliver(std::move(bytes), from);
    loop.run_ready();
  }
  void deliver(const stun::Message& m, SocketAddress from = at("10.0.0.2", 6000)) { deliver(bytes_of(m), from); }
  // The STUN messages sent since the last call, decoded.
  std::vector<stun::Message> take_sent() {
    std::vector<stun::Message> out;
    for (const auto& d : conn->sent) {
      if (auto m = stun::Message::decode(d.bytes)) out.push_back(std::move(*m));
    }
    conn->sent.clear();
    return out;
  }
  // Answers every check request sent so far, so that their pairs succeed.
  void answer_checks() {
    for (const auto& m : take_sent()) {
      if (is_request(m)) deliver(build_response(m));
    }
  }
  static bool is_response_to(const stun::Message& m, const stun::Message& request) {
    return m.type().cls == stun::MessageClass::SuccessResponse && m.transaction_id() == request.transaction_id();
  }
  static bool is_request(const stun::Message& m) { return m.type().cls == stun::MessageClass::Request; }

  runtime::TestLoop loop;
  std::shared_ptr<AgentInternal> agent;
  std::shared_ptr<net::testing::FakeConn> conn;
  CandidatePtr local;
  CandidatePtr remote;
  std::vector<ConnectionState> states;
};

}  // namespace zv::ice::testing
