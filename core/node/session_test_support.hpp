#pragma once
// A fixture for the session tests: a connected node with the test media factory, server messages fed as records,
// and the messages the node sends read back as short descriptions in the order they left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/messages/signaling_messages.hpp"
#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"
#include "core/rpc/e2ee/device_identity.hpp"

namespace zv::node::testing {

namespace s2c = messages::server_to_client;
namespace c2s = messages::client_to_server;

// Another device of the account, with an identity of its own.
struct PeerDevice {
  explicit PeerDevice(const char* id, std::string name = "peer")
      : device_id(Uuid::parse(id).value()),
        name(std::move(name)),
        identity(e2ee::DeviceIdentity::new_random().value()) {}

  messages::DeviceInfo info() const {
    messages::DeviceInfo info;
    info.device_id = device_id;
    info.device_name = name;
    info.online = true;
    return info;
  }
  // An SDP this device signed for `to`.
  s2c::RtcSdp sdp(const Uuid& session, const Uuid& to, const std::string& type, const std::string& text) const {
    auto signed_by = identity->sign_rtc_sdp(session, type, device_id, to, text);
    return {session, device_id, type, text, signed_by.signer_pubkey, signed_by.signature};
  }
  s2c::RtcIceCandidate candidate(const Uuid& session, const std::string& text) const {
    return {session, device_id, text, std::string("0"), std::uint16_t{0}};
  }

  Uuid device_id;
  std::string name;
  std::shared_ptr<e2ee::DeviceIdentity> identity;
};

// One sent message in short: its type, then what tells it apart.
inline std::string describe(const messages::ClientToServerMsg& msg) {
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, c2s::AcceptSession>) {
          return "accept_session";
        } else if constexpr (std::is_same_v<T, c2s::RejectSession>) {
          return "reject_session|" + m.reason;
        } else if constexpr (std::is_same_v<T, c2s::EndSession>) {
          return "end_session|" + m.reason;
        } else if constexpr (std::is_same_v<T, c2s::RtcSdp>) {
          return "rtc_sdp|" + m.sdp_type;
        } else if constexpr (std::is_same_v<T, c2s::RtcIceCandidate>) {
          return "rtc_ice_candidate";
        } else if constexpr (std::is_same_v<T, c2s::Ping>) {
          return "ping";
        } else if constexpr (std::is_same_v<T, c2s::UpdateHostStatus>) {
          return "update_host_status|busy=" + std::to_string(int{m.busy});
        } else if constexpr (std::is_same_v<T, c2s::DialSession>) {
          return "dial_session";
        } else {
          return "other";
        }
      },
      msg);
}

// Polls until done holds, failing the test when it never does: what it waits for may change without a callback
// (a fake session closing).
// One frame as slot 19 reports it: the bytes, then width, height, pts, keyframe, full chroma and kind.
struct VideoSlotFrame {
  std::string data;
  std::uint64_t pts = 0;
  bool keyframe = false;
};
inline VideoSlotFrame parse_video_slot(const std::string& args) {
  std::size_t end = args.size();
  std::vector<std::string> fields;
  for (int i = 0; i < 6; ++i) {
    const std::size_t bar = args.rfind('|', end - 1);
    fields.insert(fields.begin(), args.substr(bar + 1, end - bar - 1));
    end = bar;
  }
  return {args.substr(0, end), std::stoull(fields[2]), fields[3] == "1"};
}

inline void wait_for(const std::function<bool()>& done) { ASSERT_TRUE(eventually(done)); }

class SessionFixture : public NodeFixture {
 protected:

  void SetUp() override {
    connect();
    seen_ = recorder_.of_slot(3).size();
    own_ = Uuid::parse(kOwnId).value();
  }

  void dispatch(const messages::ServerToClientMsg& msg) {
    const auto marks = recorder_.of_slot(2).size();
    feed(messages::encode_server_msg(msg));
    feed(R"({"type":"pong","client_ts_ms":0,"server_ts_ms":0})");
    ASSERT_TRUE(recorder_.wait_for_count(2, marks + 1));
  }

  // The messages sent since the last call, once at least count have left and the send queue has run dry.
  std::vector<std::string> sent(std::size_t count = 0) {
    auto described = [this] {
      std::vector<std::string> out;
      const auto texts = recorder_.of_slot(3);
      for (std::size_t i = seen_; i < texts.size(); ++i) {
        auto msg = messages::decode_client_msg(texts[i]);
        if (!msg) continue;
        if (const auto* ping = std::get_if<c2s::Ping>(&*msg); ping && ping->client_ts_ms < 0) continue;  // a marker
        out.push_back(describe(*msg));
      }
      return out;
    };
    wait_for([&] { return described().size() >= count; });
    // A ping no one else sends: once it has left, everything queued before it has.
    const c2s::Ping marker_ping{-(++markers_)};
    state().send_queue.send(marker_ping);
    const std::string marker = messages::encode_client_msg(marker_ping);
    EXPECT_TRUE(recorder_.wait_until([&](const std::vector<SlotCall>& calls) {
      return std::any_of(calls.begin(), calls.end(),
                         [&](const SlotCall& call) { return call.slot == 3 && call.args == marker; });
    }));
    auto out = described();
    seen_ = recorder_.of_slot(3).size();
    return out;
  }

  // Forgets what was recorded so far.
  void forget() {
    recorder_.clear();
    seen_ = 0;
  }

  // The decoded messages of a type sent since the fixture started (or forget()).
  template <class T>
  std::vector<T> all_sent() const {
    std::vector<T> out;
    for (const auto& text : recorder_.of_slot(3)) {
      auto msg = messages::decode_client_msg(text);
      if (msg && std::holds_alternative<T>(*msg)) out.push_back(std::get<T>(*msg));
    }
    return out;
  }


  // The slots raised, without the link's own (1 to 3), the pin notices and the sessions' own diagnostics.
  std::vector<SlotCall> reports() const {
    std::vector<SlotCall> out;
    for (const auto& call : recorder_.calls()) {
      if (call.slot == 1 || call.slot == 2 || call.slot == 3) continue;
      if (call.slot == 0 && (call.args.starts_with("1|peer_key_pinned:") || call.args.starts_with("1|rtc_diag:") ||
                             call.args.starts_with("1|rtc_route:"))) {
        continue;
      }
      out.push_back(call);
    }
    return out;
  }

  s2c::SessionIncoming incoming(const Uuid& session, const PeerDevice& caller) const {
    s2c::SessionIncoming msg;
    msg.session_id = session;
    msg.caller_device = caller.info();
    msg.preferred_fps = 60;
    return msg;
  }
  s2c::SessionReady ready(const Uuid& session, const PeerDevice& host) const {
    s2c::SessionReady msg;
    msg.session_id = session;
    msg.host_device = host.info();
    return msg;
  }

  Uuid own_;
  std::size_t seen_ = 0;
  std::int64_t markers_ = 0;
};

}  // namespace zv::node::testing
