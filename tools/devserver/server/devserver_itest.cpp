// The server end to end over loopback: REST, presence, session setup and relay, over ws:// and wss://
// (with a test CA made here with the openssl tool), and a restart on the same database.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tools/devserver/server/itest_support.hpp"

namespace zv::devserver {
namespace {

using namespace testing;

class DevserverTest : public ::testing::TestWithParam<bool>, public testing::ServerFixture {
 protected:
  DevserverTest() : ServerFixture("itest", GetParam()) {}
};

constexpr const char* kDevA1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kDevA2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* kDevB1 = "33333333-3333-4333-8333-333333333333";

TEST_P(DevserverTest, SignInCallsAnswerAsClientsExpect) {
  ASSERT_EQ(register_account("ann@example.com", "password1", kDevA1).status, 200u);
  EXPECT_EQ(register_account("ann@example.com", "password2", kDevA2).status, 409u);
  EXPECT_EQ(client_->post("/api/v1/auth/login", {{"email", "ann@example.com"}, {"password", "wrong-one"}}).status,
            401u);
  HttpResult last;
  for (int i = 0; i < 6; ++i) {
    last = client_->post("/api/v1/auth/login", {{"email", "ann@example.com"}, {"password", "wrong-one"}});
  }
  ASSERT_EQ(last.status, 429u);
  EXPECT_GT(last.json()["retry_after_secs"].as_int64(), 0);
  EXPECT_TRUE(last.json()["error"].is_string());
  EXPECT_EQ(client_->http(http::verb::get, "/healthz").status, 200u);
}

TEST_P(DevserverTest, UpgradeChecksTokenAndDevice) {
  const auto a = account("a@example.com", {kDevA1});
  account("b@example.com", {kDevB1});
  // A sign-in without a device gives a token that is bound to none.
  const auto unbound = messages::read_auth_response(
      client_->post("/api/v1/auth/login", {{"email", "a@example.com"}, {"password", "password1"}}).body);
  ASSERT_TRUE(unbound);
  struct Case {
    const char* what;
    std::string token, device;
    unsigned status;
  };
  const Case cases[] = {
      {"unknown token", "0123", kDevA1, 401},
      {"no token", "", kDevA1, 401},
      {"no device header", a[0].token, "", 400},
      {"token of another device", a[0].token, kDevA2, 403},
      {"device of another account", unbound->access_token, kDevB1, 403},
      {"new device on an unbound token", unbound->access_token, kDevA2, 101},
      {"accepted", a[0].token, kDevA1, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(client_->socket(c.token, c.device)->upgrade_status, c.status) << c.what;

  FaultHooks refuse;
  refuse.refuse_upgrade_status = 500;
  server_->server().set_faults(refuse);
  EXPECT_EQ(client_->socket(a[0].token, kDevA1)->upgrade_status, 500u);
}

TEST_P(DevserverTest, PresenceSessionSetupAndRelay) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  auto host = online(a[0], "Host");
  std::vector<messages::DeviceInfo> list;
  auto caller = online(a[1], "Caller", &list);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& d : list) EXPECT_TRUE(d.online) << d.device_name;
  const auto seen = host->read_as<s2c::DeviceStateChanged>().device;
  EXPECT_EQ(seen.device_id.to_string(), kDevA2);
  EXPECT_EQ(seen.device_name, "Caller");
  EXPECT_TRUE(seen.online);

  caller->send(c2s::Ping{-7});
  EXPECT_EQ(caller->read_as<s2c::Pong>().client_ts_ms, -7);

  caller->send(c2s::DialSession{Uuid::parse(kDevA1).value(), 30, messages::StreamQualityPreset::office_sharp, true});
  const auto incoming = host->read_as<s2c::SessionIncoming>();
  EXPECT_EQ(incoming.caller_device.device_id.to_string(), kDevA2);
  EXPECT_EQ(incoming.preferred_fps, 30);
  EXPECT_EQ(incoming.quality_preset, messages::StreamQualityPreset::office_sharp);
  EXPECT_TRUE(incoming.enable_audio);
  EXPECT_EQ(incoming.turn.urls, options_.turn_urls);
  EXPECT_TRUE(incoming.turn.username.ends_with(":" + std::string(kDevA1)));
  EXPECT_FALSE(incoming.turn.credential.empty());
  EXPECT_GT(incoming.policy.relay_max_kbps, 0u);
  const Uuid sid = incoming.session_id;

  host->send(c2s::AcceptSession{sid});
  const auto ready = caller->read_as<s2c::SessionReady>();
  EXPECT_EQ(ready.session_id, sid);
  EXPECT_EQ(ready.host_device.device_name, "Host");
  EXPECT_TRUE(ready.turn.username.ends_with(":" + std::string(kDevA2)));

  // Every relayed sender is the socket's own device, whatever the frame claims.
  const std::string forged = std::string(R"("from_device_id":")") + kDevB1 + R"(","from_device_name":"Mallory")";
  host->send_forged(c2s::RtcSdp{sid, Uuid::parse(kDevA2).value(), "offer", "v=0\r\n", "pk", "sig"}, forged);
  const auto sdp = caller->read_as<s2c::RtcSdp>();
  EXPECT_EQ(sdp.from_device_id.to_string(), kDevA1);
  EXPECT_EQ(sdp.sdp_type, "offer");
  EXPECT_EQ(sdp.sdp, "v=0\r\n");
  EXPECT_EQ(sdp.sdp_sig, "sig");

  caller->send_forged(c2s::RtcIceCandidate{sid, Uuid::parse(kDevA1).value(), "candidate:1 1 udp 1 127.0.0.1 9 typ host",
                                           "0", 0},
                      forged);
  const auto cand = host->read_as<s2c::RtcIceCandidate>();
  EXPECT_EQ(cand.from_device_id.to_string(), kDevA2);
  EXPECT_EQ(cand.sdp_mid, std::optional<std::string>("0"));
  EXPECT_EQ(cand.sdp_mline_index, std::optional<std::uint16_t>(0));

  const std::string payload = R"({"path":"/tmp/\"q\"\\x"})";
  caller->send_forged(c2s::PeerRpc{Uuid::parse(kDevA1).value(), "req-1", "fs.list", payload}, forged);
  const auto rpc = host->read_as<s2c::PeerRpcIncoming>();
  EXPECT_EQ(rpc.from_device_id.to_string(), kDevA2);
  EXPECT_EQ(rpc.from_device_name, "Caller");
  EXPECT_EQ(rpc.payload_json, payload);
  host->send_forged(c2s::PeerRpcReply{Uuid::parse(kDevA2).value(), "req-1", true, "{}"}, forged);
  const auto result = caller->read_as<s2c::PeerRpcResult>();
  EXPECT_EQ(result.from_device_id.to_string(), kDevA1);
  EXPECT_EQ(result.request_id, "req-1");
  EXPECT_TRUE(result.ok);

  // The caller's socket drops: the host hears of it for the session and for the device.
  caller->drop();
  const auto ended = host->read_as<s2c::SessionEnded>();
  EXPECT_EQ(ended.session_id, sid);
  EXPECT_EQ(ended.reason, "peer_disconnected");
  const auto offline = host->read_as<s2c::DeviceStateChanged>().device;
  EXPECT_EQ(offline.device_id.to_string(), kDevA2);
  EXPECT_FALSE(offline.online);
}

TEST_P(DevserverTest, TrafficNeverCrossesAccounts) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  const auto b = account("b@example.com", {kDevB1});
  auto host = online(a[0], "Host");
  auto caller = online(a[1], "Caller");
  host->read_as<s2c::DeviceStateChanged>();
  auto intruder = online(b[0], "Intruder");

  caller->send(c2s::DialSession{Uuid::parse(kDevA1).value(), 60, messages::StreamQualityPreset::balanced, false});
  const Uuid sid = host->read_as<s2c::SessionIncoming>().session_id;

  const Uuid victim = Uuid::parse(kDevA1).value();
  intruder->send(c2s::DialSession{victim, 60, messages::StreamQualityPreset::balanced, false});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "forbidden");
  intruder->send(c2s::RtcSdp{sid, victim, "answer", "v=0", "", ""});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "forbidden");
  intruder->send(c2s::AcceptSession{sid});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "unknown_session");
  intruder->send(c2s::EndSession{sid, "client_hangup"});
  EXPECT_EQ(intruder->read_as<s2c::Error>().code, "unknown_session");
  intruder->send(c2s::PeerRpc{victim, "r", "fs.list", "{}"});
  intruder->send(c2s::PeerRpcReply{victim, "r", true, "{}"});
  intruder->sync();

  // Nothing of that reached account a: the next frame the host gets is its own pong.
  host->sync();
  caller->sync();
}

TEST_P(DevserverTest, SignedOutAndRemovedDevicesLoseTheirSocketsForGood) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  auto watcher = online(a[0], "Watcher");
  const auto went = [&](bool online) {
    const auto d = watcher->read_as<s2c::DeviceStateChanged>().device;
    EXPECT_EQ(d.device_id.to_string(), kDevA2);
    EXPECT_EQ(d.online, online);
  };
  auto second = online(a[1], "Second");
  went(true);
  // Signing out closes the socket opened with that token, and the token opens no other.
  EXPECT_EQ(client_->post("/api/v1/auth/logout", {}, a[1].token).status, 200u);
  EXPECT_TRUE(second->ends());
  went(false);
  EXPECT_EQ(client_->socket(a[1].token, kDevA2)->upgrade_status, 401u);

  // A token bound to no device speaks for the first device it opens a socket for; removing that device
  // from the account closes the socket and revokes the token.
  const auto unbound = messages::read_auth_response(
      client_->post("/api/v1/auth/login", {{"email", "a@example.com"}, {"password", "password1"}}).body);
  ASSERT_TRUE(unbound);
  auto again = online(Account{unbound->access_token, kDevA2}, "Again");
  went(true);
  EXPECT_EQ(client_->http(http::verb::delete_, std::string("/api/v1/devices/") + kDevA2, "", a[0].token).status,
            200u);
  EXPECT_EQ(again->read_as<s2c::Error>().code, "device_revoked");
  EXPECT_TRUE(again->ends());
  EXPECT_EQ(client_->socket(unbound->access_token, kDevA2)->upgrade_status, 401u);
  EXPECT_EQ(watcher->read_as<s2c::DeviceListSync>().devices.size(), 1u);
  watcher->sync();
}

TEST_P(DevserverTest, StateSurvivesARestart) {
  const auto a = account("a@example.com", {kDevA1, kDevA2});
  online(a[0], "Kept name");
  start();
  // Account, tokens and device records come back from the database; presence does not.
  std::vector<messages::DeviceInfo> list;
  auto second = online(a[1], "Second", &list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].device_id.to_string(), kDevA1);
  EXPECT_EQ(list[0].device_name, "Kept name");
  EXPECT_EQ(list[0].screen_width, 1920);
  EXPECT_FALSE(list[0].online);
  EXPECT_EQ(client_->socket(a[0].token, kDevA1)->upgrade_status, 101u);
  EXPECT_EQ(login("a@example.com", "password1", kDevA1).device_id, kDevA1);
  EXPECT_EQ(client_->post("/api/v1/auth/login", {{"email", "a@example.com"}, {"password", "other-pass"}}).status,
            401u);
}

INSTANTIATE_TEST_SUITE_P(Transports, DevserverTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace zv::devserver
