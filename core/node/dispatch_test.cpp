#include "core/node/dispatch.hpp"

#include <gtest/gtest.h>

#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"
#include "core/node/session_lifecycle.hpp"
#include "core/runtime/base64.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::device_json;
using testing::FakeClientSession;
using testing::NodeFixture;

const std::string kPeerA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kPeerB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kPeerC = "cccccccc-0000-4000-8000-000000000003";
const std::string kHostSession = "11111111-0000-4000-8000-00000000000a";
const std::string kClientSession = "22222222-0000-4000-8000-00000000000b";

std::string key_text(std::uint8_t fill) { return base64::encode(std::vector<std::uint8_t>(32, fill)); }

std::string device_list(const std::vector<std::string>& devices) {
  std::string out = R"({"type":"device_list_sync","devices":[)";
  for (std::size_t i = 0; i < devices.size(); ++i) out += (i ? "," : "") + devices[i];
  return out + "]}";
}

std::vector<std::string> names_in_order(const std::string& json) {
  std::vector<std::string> names;
  const std::string key = R"("device_name":")";
  for (auto at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    const auto start = at + key.size();
    names.push_back(json.substr(start, json.find('"', start) - start));
  }
  return names;
}

TEST(SortedDevices, OnlineFirstThenNamesInByteOrder) {
  struct Case {
    std::vector<std::pair<std::string, bool>> devices;  // name, online, in table order
    std::vector<std::string> want;
  } cases[] = {
      {{{"beta", false}, {"alpha", false}, {"zeta", true}}, {"zeta", "alpha", "beta"}},
      {{{"Mac mini", true}, {"Mac", true}}, {"Mac", "Mac mini"}},
      {{{"apple", false}, {"Zed", false}}, {"Zed", "apple"}},
      {{{"书房", true}, {"z", true}}, {"z", "书房"}},
  };
  for (const auto& c : cases) {
    std::map<Uuid, messages::DeviceInfo> table;
    for (const auto& [name, online] : c.devices) {
      messages::DeviceInfo d;
      d.device_id = Uuid::new_v4();
      d.device_name = name;
      d.online = online;
      table.emplace(d.device_id, d);
    }
    std::vector<std::string> got;
    for (const auto& d : sorted_devices(table)) got.push_back(d.device_name);
    EXPECT_EQ(got, c.want);
  }
}

class DispatchTest : public NodeFixture {
 protected:
  void SetUp() override { connect(); }

  // Feeds a frame, then a pong that marks the end of its dispatch.
  void dispatch(const std::string& frame) {
    const auto marks = recorder_.of_slot(2).size();
    feed(frame);
    feed(R"({"type":"pong","client_ts_ms":0,"server_ts_ms":0})");
    ASSERT_TRUE(recorder_.wait_for_count(2, marks + 1));
  }
  std::vector<testing::SlotCall> calls_without_marks() {
    std::vector<testing::SlotCall> out;
    for (auto& call : recorder_.calls()) {
      if (call.slot != 2 && call.slot != 3) out.push_back(call);
    }
    return out;
  }
  // A host session of the session layer in the host slot; live while connected to its viewer over loopback.
  std::shared_ptr<HostPeerSession> host_session(const std::string& id, bool live) {
    hosts_.push_back(std::make_unique<testing::LoopbackHost>(state().runtime->executor(), *Uuid::parse(id),
                                                             *Uuid::parse(kPeerA), *Uuid::parse(kOwnId)));
    if (live) {
      EXPECT_TRUE(hosts_.back()->connect() && hosts_.back()->session()->is_live_and_active(4500));
    }
    state().host_session.replace(hosts_.back()->session());
    return hosts_.back()->session();
  }
  std::shared_ptr<FakeClientSession> client_session(const std::string& id, bool live) {
    auto s = std::make_shared<FakeClientSession>(*Uuid::parse(id), *Uuid::parse(kPeerB));
    s->live = live;
    state().client_session.replace(s);
    return s;
  }
  std::vector<std::unique_ptr<testing::LoopbackHost>> hosts_;

  static std::string ended(const std::string& session, const std::string& reason) {
    return R"({"type":"session_ended","session_id":")" + session + R"(","reason":")" + reason + R"("})";
  }
};

TEST_F(DispatchTest, DeviceListIsSortedReplacedWholeAndChangedRecordByRecord) {
  dispatch(device_list({device_json(kPeerB, "beta", false), device_json(kPeerA, "alpha", false),
                        device_json(kPeerC, "zeta", true)}));
  EXPECT_EQ(names_in_order(last_of_slot(1)), (std::vector<std::string>{"zeta", "alpha", "beta"}));
  dispatch(device_list({device_json(kPeerA, "alpha", false)}));
  EXPECT_EQ(names_in_order(last_of_slot(1)), std::vector<std::string>{"alpha"});
  dispatch(R"({"type":"device_state_changed","device":)" + device_json(kPeerB, "beta", true) + "}");
  EXPECT_EQ(names_in_order(last_of_slot(1)), (std::vector<std::string>{"beta", "alpha"}));
  dispatch(R"({"type":"device_state_changed","device":)" + device_json(kPeerA, "alpha2", true) + "}");
  EXPECT_EQ(names_in_order(last_of_slot(1)), (std::vector<std::string>{"alpha2", "beta"}));
  EXPECT_EQ(recorder_.of_slot(1).size(), 4u);
}

// A peer that comes online anew runs a program that knows nothing of the tunnels to its earlier run. One first
// seen online (the first list after start) keeps the tunnel a call right after sign-in opened to it.
TEST_F(DispatchTest, APeerOnlineAnewHasItsTunnelsClosed) {
  const auto changed = [](const std::string& id, const std::string& name, bool online) {
    return R"({"type":"device_state_changed","device":)" + device_json(id, name, online) + "}";
  };
  dispatch(device_list({device_json(kPeerA, "alpha", false), device_json(kPeerB, "beta", true),
                        device_json(kOwnId, "self", true)}));
  EXPECT_TRUE(tunnels_->peer_closes().empty());
  dispatch(changed(kPeerA, "alpha", true));
  dispatch(changed(kPeerA, "alpha renamed", true));  // online already: nothing new
  dispatch(changed(kPeerB, "beta", false));
  dispatch(device_list({device_json(kPeerA, "alpha", true), device_json(kPeerB, "beta", true)}));
  const auto id = [](const std::string& text) { return *Uuid::parse(text); };
  EXPECT_EQ(tunnels_->peer_closes(), (std::vector<Uuid>{id(kPeerA), id(kPeerB)}));
}

TEST_F(DispatchTest, PeerKeysArePinnedOnFirstSightButNeverTheOwnKey) {
  const std::string peer_key = key_text(3);
  const auto list = device_list({device_json(kOwnId, "me", true, key_text(9)), device_json(kPeerA, "a", true, peer_key)});
  dispatch(list);
  dispatch(list);
  std::vector<std::string> pinned;
  for (const auto& s : recorder_.of_slot(0)) {
    if (s.rfind("1|peer_key_pinned:", 0) == 0) pinned.push_back(s);
  }
  EXPECT_EQ(pinned, std::vector<std::string>{"1|peer_key_pinned:" + kPeerA + ":" + peer_key});
  EXPECT_FALSE(state().identity->pinned_key(*Uuid::parse(kOwnId)).has_value());
  // A different key later is not taken.
  dispatch(R"({"type":"device_state_changed","device":)" + device_json(kPeerA, "a", true, key_text(4)) + "}");
  EXPECT_EQ(state().identity->pinned_key(*Uuid::parse(kPeerA)), peer_key);
}

TEST_F(DispatchTest, PongGivesTheRoundTripClampedToItsRange) {
  const std::int64_t now = clock_->wall_millis();
  struct Case {
    std::int64_t client_ts;
    std::string rtt;
  } cases[] = {{now - 30, "30"}, {now + 500, "0"}, {now - 3'000'000'000LL, "2147483647"}};
  for (const auto& c : cases) {
    feed(R"({"type":"pong","client_ts_ms":)" + std::to_string(c.client_ts) + R"(,"server_ts_ms":1})");
    ASSERT_TRUE(recorder_.wait_for_count(2, &c - cases + 1));
    EXPECT_EQ(last_of_slot(2), c.rtt);
  }
}

TEST_F(DispatchTest, DeviceRevokedEndsBothSessionsThenReportsAndEmptiesTheTable) {
  dispatch(device_list({device_json(kPeerA, "alpha", true)}));
  auto host = host_session(kHostSession, false);
  auto client = client_session(kClientSession, true);
  const auto before = calls_without_marks().size();
  dispatch(R"({"type":"error","code":"device_revoked","message":"设备已移除"})");
  auto calls = calls_without_marks();
  calls.erase(calls.begin(), calls.begin() + before);
  EXPECT_EQ(calls, (std::vector<testing::SlotCall>{{18, kClientSession + "|device_revoked"},
                                                   {7, kHostSession + "|device_revoked"},
                                                   {0, "1|server_error(device_revoked): 设备已移除"}}));
  EXPECT_TRUE(host->ended() && client->closed);
  EXPECT_FALSE(state().host_session.get() || state().client_session.get());
  dispatch(R"({"type":"device_state_changed","device":)" + device_json(kPeerB, "beta", true) + "}");
  EXPECT_EQ(names_in_order(last_of_slot(1)), std::vector<std::string>{"beta"});
}

TEST_F(DispatchTest, OtherErrorsOnlyReport) {
  auto host = host_session(kHostSession, false);
  dispatch(R"({"type":"error","code":"rate_limited","message":"slow down"})");
  EXPECT_EQ(last_of_slot(0), "1|server_error(rate_limited): slow down");
  EXPECT_EQ(state().host_session.get(), host);
  EXPECT_FALSE(host->ended());
}

TEST_F(DispatchTest, SessionEndedByReasonAndLiveness) {
  struct Case {
    std::string session;
    std::string reason;
    bool live;
    bool ended_at_once;
  } cases[] = {
      {kHostSession, "client_hangup", true, true},
      {kHostSession, "peer_disconnected", false, true},
      {kHostSession, "peer_disconnected", true, false},
      {"33333333-0000-4000-8000-00000000000c", "client_hangup", true, false},
  };
  for (const auto& c : cases) {
    auto host = host_session(kHostSession, c.live);
    const auto reports = recorder_.of_slot(7).size();
    dispatch(ended(c.session, c.reason));
    EXPECT_EQ(recorder_.of_slot(7).size(), reports + (c.ended_at_once ? 1 : 0)) << c.reason;
    EXPECT_EQ(host->ended(), c.ended_at_once);
    EXPECT_EQ(state().host_session.get() == host, !c.ended_at_once);
    if (c.ended_at_once) {
      EXPECT_EQ(last_of_slot(7), kHostSession + "|" + c.reason);
    }
  }
}

TEST_F(DispatchTest, PeerDisconnectedOnALiveSessionIsCheckedAgainFourSecondsLater) {
  auto client = client_session(kClientSession, true);
  dispatch(ended(kClientSession, "peer_disconnected"));
  advance(4s, 2);  // still live: it goes on
  dispatch(ended(kClientSession, "peer_disconnected"));
  client->live = false;
  advance(4s, 2);
  ASSERT_TRUE(recorder_.wait_for_count(18, 1));
  EXPECT_EQ(recorder_.of_slot(18), std::vector<std::string>{kClientSession + "|peer_disconnected"});
  EXPECT_TRUE(client->closed);
  EXPECT_FALSE(state().client_session.get());
}

TEST_F(DispatchTest, DeferredCheckNeverEndsANewerSession) {
  auto old_session = host_session(kHostSession, true);
  dispatch(ended(kHostSession, "peer_disconnected"));
  old_session->close();  // no longer live
  // Same id, a new session object, not live either: only the check's own session may be ended.
  auto newer = host_session(kHostSession, false);
  advance(4s, 2);
  dispatch(R"({"type":"welcome","device_id":")" + std::string(kOwnId) + R"(","server_time_ms":0})");
  EXPECT_TRUE(recorder_.of_slot(7).empty());
  EXPECT_EQ(state().host_session.get(), newer);
}

TEST_F(DispatchTest, TheServersLateWordOnTheClientSessionThatJustEndedIsToldOnce) {
  client_session(kClientSession, true);
  dispatch(ended(kClientSession, "host_terminated"));
  ASSERT_TRUE(recorder_.wait_for_count(18, 1));
  dispatch(ended(kClientSession, "peer_disconnected"));  // the server's own guess adds nothing
  dispatch(ended("33333333-0000-4000-8000-00000000000c", "manual_stop"));  // never ours
  dispatch(ended(kClientSession, "manual_stop"));
  dispatch(ended(kClientSession, "manual_stop"));
  EXPECT_EQ(recorder_.of_slot(18),
            (std::vector<std::string>{kClientSession + "|host_terminated", kClientSession + "|manual_stop"}));
}

TEST_F(DispatchTest, TheServersWordThatComesWhileTheClientSessionClosesIsToldAsItsEnd) {
  // The viewer's peer connection closed on its own, and its close still goes on when the server says that the
  // host's user stopped the session: that, not a lost connection, is why it ended (the viewer must not dial
  // again), told once.
  auto client = client_session(kClientSession, true);
  client->hold_close = true;
  ASSERT_TRUE(state().client_session.take_if(client));
  spawn_finish_session<ClientPeerSession>(node_of(handle_).state(), client, std::string("peer_connection_closed"));
  ASSERT_TRUE(testing::eventually([&] { return client->closed.load(); }));
  dispatch(ended(kClientSession, "manual_stop"));
  EXPECT_TRUE(recorder_.of_slot(18).empty()) << "told with the end, not before it";
  client->hold_close = false;
  ASSERT_TRUE(recorder_.wait_for_count(18, 1));
  dispatch(ended(kClientSession, "manual_stop"));
  EXPECT_EQ(recorder_.of_slot(18), std::vector<std::string>{kClientSession + "|manual_stop"});
}

TEST_F(DispatchTest, SessionRejectedReportsWithoutASession) {
  dispatch(R"({"type":"session_rejected","session_id":")" + kClientSession + R"(","reason":"被控端当前已关闭远程控制开关"})");
  EXPECT_EQ(recorder_.of_slot(18), std::vector<std::string>{kClientSession + "|被控端当前已关闭远程控制开关"});
}

}  // namespace
}  // namespace zv::node
