#pragma once
// Two nodes of one account, a client and a host, joined by an in-memory relay that plays the server's part for
// the session messages: fake media sessions on a manual clock, real ones on loopback, or real ones in network
// namespaces of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ice/test_support/netns.hpp"
#include "core/messages/signaling_messages.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/session_test_support.hpp"

namespace zv::node::testing {

enum class Media { fake, real };

// One node with its own recorder, and fake media sessions on a manual clock or real ones on loopback.
struct Side {
  explicit Side(const char* id, Media kind = Media::fake) : device_id(Uuid::parse(id).value()) {
    NodeOptions options;
    if (kind == Media::fake) {
      options.clock = clock;
      options.media = media;
    } else {
      options.media_filters = rtc_session::NetworkFilters::loopback_for_tests();
      options.default_stun_urls = {};  // no built-in STUN servers: the test's relay is the only one
    }
    handle = create_node_handle(recorder.table(), std::move(options));
  }
  // A node with real sessions whose threads all start in network namespace ns, so that every socket it opens is
  // there; its sessions gather on what filters admit. handle stays null when ns cannot be entered.
  Side(const char* id, const std::string& ns, rtc_session::NetworkFilters filters)
      : device_id(Uuid::parse(id).value()) {
    NodeOptions options;
    options.media_filters = std::move(filters);
    options.default_stun_urls = {};
    const std::string failure = ice::testing::run_in_namespace(
        ns, [&] { handle = create_node_handle(recorder.table(), std::move(options)); });
    EXPECT_EQ(failure, "");
  }
  ~Side() {
    if (handle) zv_node_destroy(handle);
  }

  Uuid device_id;
  Recorder recorder;
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<FakeMediaFactory> media = std::make_shared<FakeMediaFactory>();
  ZvNodeHandle handle = nullptr;
};

// The server's side of the session messages between two registered devices.
class Relay {
  using S2c = messages::ServerToClientMsg;

 public:
  // also sees every slot call of the side, on the thread that raised it.
  void join(Side& side, std::function<void(const SlotCall&)> also = {}) {
    sides_.push_back(&side);
    side.recorder.observe([this, from = &side, also = std::move(also)](const SlotCall& call) {
      if (call.slot == 3) on_frame(*from, call.args);
      if (also) also(call);
    });
  }
  Uuid session_id() const { return session_id_; }

  // Registers both, lets the host take sessions and dials it from the client; true once the host has started
  // (slot 6) and the client has connected (slot 17).
  bool connect(Side& client, Side& host, std::function<void(const SlotCall&)> host_also = {},
               std::function<void(const SlotCall&)> client_also = {}) {
    join(client, std::move(client_also));
    join(host, std::move(host_also));
    zv_node_external_ws_connected(client.handle, client.device_id.to_string().c_str(), "笔记本", 4, 1, "Debian 12",
                                  1440, 900, 60);
    zv_node_external_ws_connected(host.handle, host.device_id.to_string().c_str(), "书房的电脑", 4, 0, "Debian 12",
                                  1920, 1080, 60);
    if (!client.recorder.wait_for_count(3, 1) || !host.recorder.wait_for_count(3, 1)) return false;
    zv_node_set_host_enabled(host.handle, 1);
    const std::string target = host.device_id.to_string();
    return zv_node_dial_host(client.handle, target.c_str(), 60, 1, 1) == 1 && host.recorder.wait_for_count(6, 1) &&
           client.recorder.wait_for_count(17, 1);
  }

 private:
  Side& other(const Side& from) const { return *(sides_[0] == &from ? sides_[1] : sides_[0]); }
  void deliver(Side& to, const S2c& msg) const {
    zv_node_external_ws_on_message(to.handle, messages::encode_server_msg(msg).c_str());
  }

  void on_frame(Side& from, const std::string& text) {
    namespace s2c = messages::server_to_client;
    namespace c2s = messages::client_to_server;
    auto msg = messages::decode_client_msg(text);
    ASSERT_TRUE(msg) << text;
    std::lock_guard lock(mutex_);
    if (const auto* presence = std::get_if<c2s::RegisterPresence>(&*msg)) {
      messages::DeviceInfo& info = devices_[&from];
      info.device_id = presence->device_id;
      info.device_name = presence->device_name;
      info.identity_pubkey = presence->identity_pubkey;
      info.online = true;
    } else if (const auto* dial = std::get_if<c2s::DialSession>(&*msg)) {
      s2c::SessionIncoming incoming;
      incoming.session_id = session_id_;
      incoming.caller_device = devices_[&from];
      incoming.preferred_fps = dial->preferred_fps;
      incoming.quality_preset = dial->quality_preset;
      deliver(other(from), incoming);
    } else if (const auto* accept = std::get_if<c2s::AcceptSession>(&*msg)) {
      deliver(other(from), s2c::SessionReady{accept->session_id, devices_[&from], {}, {}});
    } else if (const auto* sdp = std::get_if<c2s::RtcSdp>(&*msg)) {
      deliver(other(from),
              s2c::RtcSdp{sdp->session_id, from.device_id, sdp->sdp_type, sdp->sdp, sdp->signer_pubkey, sdp->sdp_sig});
    } else if (const auto* candidate = std::get_if<c2s::RtcIceCandidate>(&*msg)) {
      deliver(other(from), s2c::RtcIceCandidate{candidate->session_id, from.device_id, candidate->candidate,
                                                candidate->sdp_mid, candidate->sdp_mline_index});
    } else if (const auto* end = std::get_if<c2s::EndSession>(&*msg)) {
      deliver(other(from), s2c::SessionEnded{end->session_id, end->reason});
    }
  }

  std::mutex mutex_;
  std::vector<Side*> sides_;
  std::map<const Side*, messages::DeviceInfo> devices_;
  const Uuid session_id_ = Uuid::parse("55555555-0000-4000-8000-00000000000e").value();
};

}  // namespace zv::node::testing
