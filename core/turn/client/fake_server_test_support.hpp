#pragma once
// A scripted TURN server behind a FakeConn, for the answers a real server cannot be made to give: each
// request method takes its next reply from a script (success when the script is empty).
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/net/fake_conn_test_support.hpp"
#include "core/stun/stun.hpp"
#include "core/turn/proto/attributes.hpp"

namespace zv::turn::testing {

struct Reply {
  std::optional<std::uint16_t> code;  // an error response with this code
  bool fresh_nonce = false;           // with a new NONCE (for 438)
  bool silent = false;                // no answer at all
  bool unsigned_answer = false;       // no MESSAGE-INTEGRITY
  std::optional<std::chrono::seconds> lifetime;  // LIFETIME of a success answer

  static Reply error(std::uint16_t code, bool fresh_nonce = false) {
    Reply r;
    r.code = code;
    r.fresh_nonce = fresh_nonce;
    return r;
  }
  static Reply none() {
    Reply r;
    r.silent = true;
    return r;
  }
  static Reply granting(std::chrono::seconds lifetime) {
    Reply r;
    r.lifetime = lifetime;
    return r;
  }
};

class FakeTurnServer {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "fixture-password";
  static constexpr const char* kRealm = "fixture.test";

  FakeTurnServer(net::testing::FakeConn& conn, net::SocketAddr self, net::SocketAddr relayed)
      : conn_(conn), self_(self), relayed_(relayed), key_(stun::MessageIntegrity::long_term(kUser, kRealm, kPassword)) {
    conn_.on_send = [this](const net::testing::Datagram& d) { handle(d); };
  }

  std::map<std::uint16_t, std::deque<Reply>> script;
  bool first_answer_without_nonce = false;
  std::chrono::seconds allocate_lifetime{600};
  std::vector<stun::Message> requests;
  std::vector<net::testing::Datagram> data;  // Send indications and ChannelData frames
  int nonces = 1;

  void on(stun::Method method, std::initializer_list<Reply> replies) {
    auto& queue = script[static_cast<std::uint16_t>(method)];
    queue.insert(queue.end(), replies);
  }

  std::vector<stun::Message> requests_of(stun::Method method) const {
    std::vector<stun::Message> out;
    for (const auto& r : requests) {
      if (r.type().method == method) out.push_back(r);
    }
    return out;
  }

  std::string nonce() const { return "nonce-" + std::to_string(nonces); }

  // Sends what a peer sent to the relayed address: a Data indication.
  void data_indication(net::SocketAddr peer, std::vector<std::uint8_t> bytes) {
    auto m = stun::Message::build(stun::MessageType{proto::kMethodData, stun::MessageClass::Indication},
                                  stun::new_transaction_id(), proto::PeerAddress{peer}, proto::Data{std::move(bytes)});
    conn_.deliver(std::vector<std::uint8_t>(m->raw().begin(), m->raw().end()), self_);
  }

 private:
  void handle(const net::testing::Datagram& d) {
    if (!stun::is_message(d.bytes)) {
      data.push_back(d);
      return;
    }
    auto request = stun::Message::decode(d.bytes);
    if (!request) return;
    if (request->type().cls == stun::MessageClass::Indication) {
      data.push_back(d);
      return;
    }
    requests.push_back(*request);
    const stun::Method method = request->type().method;
    if (method == proto::kMethodAllocate && !request->contains(stun::AttrType::MessageIntegrity)) {
      if (first_answer_without_nonce) {
        answer(*request, stun::MessageClass::SuccessResponse, {}, false);
      } else {
        Reply challenge = Reply::error(stun::kCodeUnauthenticated);
        challenge.unsigned_answer = true;
        answer(*request, stun::MessageClass::ErrorResponse, challenge, true);
      }
      return;
    }
    Reply reply;
    auto& queue = script[static_cast<std::uint16_t>(method)];
    if (!queue.empty()) {
      reply = queue.front();
      queue.pop_front();
    }
    if (reply.silent) return;
    answer(*request, reply.code ? stun::MessageClass::ErrorResponse : stun::MessageClass::SuccessResponse, reply,
           false);
  }

  void answer(const stun::Message& request, stun::MessageClass cls, const Reply& reply, bool challenge) {
    auto m = stun::Message::create(stun::MessageType{request.type().method, cls}, request.transaction_id());
    if (reply.code) {
      (void)stun::ErrorCode{*reply.code, reason(*reply.code)}.add_to(m);
      if (reply.fresh_nonce) ++nonces;
      if (reply.fresh_nonce || challenge) {
        (void)stun::Nonce{nonce()}.add_to(m);
        (void)stun::Realm{kRealm}.add_to(m);
      }
    } else if (request.type().method == proto::kMethodAllocate && !challenge &&
               request.contains(stun::AttrType::MessageIntegrity)) {
      (void)proto::RelayedAddress{relayed_}.add_to(m);
      (void)proto::Lifetime{allocate_lifetime}.add_to(m);
    } else if (request.type().method == proto::kMethodRefresh) {
      auto asked = proto::Lifetime::get_from(request);
      (void)proto::Lifetime{reply.lifetime ? std::chrono::milliseconds(*reply.lifetime) : asked->duration}.add_to(m);
    }
    if (!reply.unsigned_answer && request.contains(stun::AttrType::MessageIntegrity)) (void)key_.add_to(m);
    (void)stun::Fingerprint{}.add_to(m);
    conn_.deliver(std::vector<std::uint8_t>(m.raw().begin(), m.raw().end()), self_);
  }

  static std::string reason(std::uint16_t code) {
    switch (code) {
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 437: return "Allocation Mismatch";
      case 438: return "Stale Nonce";
      default: return "Server Error";
    }
  }

  net::testing::FakeConn& conn_;
  net::SocketAddr self_;
  net::SocketAddr relayed_;
  stun::MessageIntegrity key_;
};

}  // namespace zv::turn::testing
