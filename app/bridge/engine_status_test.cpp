// Status lines of slot 0 with the server-error branches, the heartbeat drop, the device list and the outgoing
// signaling text.
#include <functional>

#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

class EngineStatus : public ServiceFixture {
 protected:
  void SetUp() override { makeService(); }
  void line(const char* text, bool connected = true) {
    core().on_signaling_state(core().context, connected ? 1 : 0, text);
    settle();
  }
  bool logged(const QString& message) const {
    const auto all = logMessages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
};

TEST_F(EngineStatus, SessionLinesChangeOnlyTheirOwnState) {
  struct Case {
    const char* line;
    std::function<void(ZVCoreService&)> setup;
    std::function<void(ZVCoreService&)> check;
  };
  const Case cases[] = {
      {"rtc_stage:session_ready", nullptr,
       [](ZVCoreService& s) { EXPECT_TRUE(s.clientSession.dialReceivedSessionReady); }},
      {"rtc_stage:sdp_negotiating", nullptr,
       [](ZVCoreService& s) { EXPECT_TRUE(s.clientSession.dialReceivedSessionReady); }},
      {"rtc_health:buffering", nullptr,  // nothing shown: nothing happens
       [](ZVCoreService& s) { EXPECT_FALSE(s.clientSession.isSessionBuffering.get()); }},
      {"rtc_health:buffering", [](ZVCoreService& s) { s.clientSession.isRemoteDesktopPresented.set(true); },
       [](ZVCoreService& s) {
         EXPECT_TRUE(s.clientSession.isSessionBuffering.get());
         EXPECT_EQ(s.clientSession.sessionBufferingText.get(), QString::fromUtf8("网络波动，正在重新连接…"));
       }},
      {"rtc_health:recovered",
       [](ZVCoreService& s) {
         s.clientSession.isSessionBuffering.set(true);
         s.clientSession.sessionBufferingText.set("x");
       },
       [](ZVCoreService& s) {
         EXPECT_FALSE(s.clientSession.isSessionBuffering.get());
         EXPECT_TRUE(s.clientSession.sessionBufferingText.get().isEmpty());
       }},
      {"rtc_route:TURN 中继", nullptr,  // no client session: the telemetry stays
       [](ZVCoreService& s) {
         EXPECT_EQ(s.clientSession.activeRouteLabel.get(), QString::fromUtf8("TURN 中继"));
         EXPECT_FALSE(s.clientSession.telemetry.get().isRelay);
       }},
      {"rtc_route:中继 TCP", [](ZVCoreService& s) { s.clientSession.activeClientSessionId.set(QString("s1")); },
       [](ZVCoreService& s) { EXPECT_TRUE(s.clientSession.telemetry.get().isRelay); }},
      {"p2p_rpc_ready:LAN", [](ZVCoreService& s) { s.clientSession.activeRouteLabel.set("P2P 直连"); },
       [](ZVCoreService& s) { EXPECT_EQ(s.clientSession.activeRouteLabel.get(), QString::fromUtf8("P2P 直连")); }},
      {"p2p_rpc_ready:LAN", nullptr,
       [](ZVCoreService& s) { EXPECT_EQ(s.clientSession.activeRouteLabel.get(), "LAN"); }},
  };
  for (const auto& c : cases) {
    ServiceParts p;
    ZVCoreService s(p.environment());
    if (c.setup) c.setup(s);
    const auto t = fakecore::table(s.handle());
    t.on_signaling_state(t.context, 1, c.line);
    settle();
    SCOPED_TRACE(c.line);
    c.check(s);
    EXPECT_FALSE(s.signaling.isSignalingConnected.get()) << "a session line never touches the signaling state";
  }
}

TEST_F(EngineStatus, PinsAPeerKeyOnlyWhenBothPartsArePresent) {
  line("peer_key_pinned:AAAA0000-1111:key=");
  line("peer_key_pinned:bbbb0000-2222:");
  line("peer_key_pinned:cccc0000");
  EXPECT_EQ(svc().credentials().loadPinnedPeerKeysJSON(), R"({"aaaa0000-1111":"key="})");
  EXPECT_TRUE(logged(QString::fromUtf8("已锁定对端设备端到端安全公钥 (aaaa0000)")));
  const auto log = logMessages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& m) { return m.contains(QString::fromUtf8("安全公钥")); }),
            1);
}

TEST_F(EngineStatus, AForgottenPeerLosesItsPinInTheStoreAndInTheCore) {
  line("peer_key_pinned:aaaa0000-1111:key=");
  line("peer_key_pinned:bbbb0000-2222:other=");
  svc().forgetPinnedPeer("aaaa0000-1111");
  EXPECT_EQ(svc().credentials().loadPinnedPeerKeysJSON(), R"({"bbbb0000-2222":"other="})");
  EXPECT_EQ(calls("zv_node_clear_pinned_peer"), std::vector<std::string>{"aaaa0000-1111"});
}

TEST_F(EngineStatus, OtherLinesAreTheSignalingState) {
  line("registered");
  EXPECT_TRUE(svc().signaling.isSignalingConnected.get());
  EXPECT_EQ(svc().signaling.statusBanner.get(), QString::fromUtf8("云端在线"));
  line("ws_closed", false);
  EXPECT_FALSE(svc().signaling.isSignalingConnected.get());
  EXPECT_EQ(svc().signaling.statusBanner.get(), QString::fromUtf8("正在连接..."));
  EXPECT_TRUE(logged(QString::fromUtf8("信令状态变更: ws_closed")));
}

TEST_F(EngineStatus, AHeartbeatTimeoutDropsTheSocketOnTheCallingThread) {
  auto socket = std::make_shared<platform::FakeWebSocketTask>();
  svc().setActiveWsTask(socket);
  core().on_signaling_state(core().context, 1, "ws_heartbeat_timeout");  // connected: not acted on
  EXPECT_TRUE(socket->cancels().empty());
  std::thread([&] { core().on_signaling_state(core().context, 0, "ws_heartbeat_timeout"); }).join();
  EXPECT_EQ(socket->cancels(), std::vector<quint16>{1006});
  EXPECT_EQ(svc().activeWsTask(), nullptr);
  settle();
}

TEST_F(EngineStatus, ServerErrors) {
  struct Case {
    const char* line;
    bool presented;
    bool dialing;
    std::optional<QString> error;   // lastServerError afterwards
    bool buffering;
    bool reconnecting;
    bool hungUp;
  };
  const Case cases[] = {
      // A session on screen: a refusal ends it; anything else keeps the picture and reconnects.
      {"server_error(403): FORBIDDEN by policy", true, false, QString("FORBIDDEN by policy"), false, false, true},
      {"server_error(x): 远控已关闭", true, false, QString::fromUtf8("远控已关闭"), false, false, true},
      {"server_error(x): host disabled", true, false, QString::fromUtf8("对方电脑暂未允许远程控制"), false, false, true},
      {"server_error(504): timeout", true, false, std::nullopt, true, true, false},
      // No session shown: the dial is refused with the user text.
      {"server_error(busy): host busy", false, true, QString::fromUtf8("对方电脑当前正在被其他设备远控中"), false, false,
       false},
      {"server_error(x): see (https://status.example/x) now", false, true, QString("see now"), false, false, false},
  };
  for (const auto& c : cases) {
    ServiceParts p;
    ZVCoreService s(p.environment());
    if (c.presented) {
      s.clientSession.activeClientHostId.set(kHost);
      s.clientSession.isRemoteDesktopPresented.set(true);
    }
    s.clientSession.isConnectingRemote.set(c.dialing);
    const auto t = fakecore::table(s.handle());
    fakecore::clearCalls(s.handle());
    t.on_signaling_state(t.context, 1, c.line);
    settle();
    SCOPED_TRACE(c.line);
    EXPECT_EQ(s.signaling.lastServerError.get(), c.error);
    EXPECT_EQ(s.clientSession.isSessionBuffering.get(), c.buffering);
    EXPECT_EQ(s.clientSession.isPerformingSeamlessReconnect, c.reconnecting);
    EXPECT_EQ(fakecore::callsOf(s.handle(), "zv_node_disconnect_client").size(), c.hungUp ? 1u : 0u);
    EXPECT_FALSE(s.clientSession.isConnectingRemote.get() && c.error);
  }
}

TEST_F(EngineStatus, AnOfflineHostIsRetriedOncePerDial) {
  svc().clientSession.isConnectingRemote.set(true);
  svc().clientSession.dialCanAutoRetryOffline = true;
  line("server_error(offline): offline");
  EXPECT_TRUE(svc().clientSession.dialSawTransientOffline);
  EXPECT_EQ(svc().signaling.lastServerError.get(), std::nullopt);
  EXPECT_TRUE(svc().clientSession.isConnectingRemote.get());
  line("server_error(offline): offline");
  EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("对方设备当前不在线，请确认电脑端已打开 ZVRemote"));
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
}

TEST_F(EngineStatus, ARevokedDeviceIsSignedOut) {
  struct Case {
    const char* line;
    QString reason;
  };
  const Case cases[] = {{"server_error(device_revoked): 设备已移除", QString::fromUtf8("设备已移除")},
                        {"server_error(device_revoked)", QString("server_error(device_revoked)")}};
  for (const auto& c : cases) {
    ServiceParts p;
    ZVCoreService s(p.environment());
    auto socket = std::make_shared<platform::FakeWebSocketTask>();
    s.setJwtToken("t");
    s.setActiveWsTask(socket);
    s.directory.devices.set({device(kHost)});
    const auto t = fakecore::table(s.handle());
    t.on_signaling_state(t.context, 1, c.line);
    settle();
    EXPECT_EQ(s.signIn.authError.get(), c.reason);
    EXPECT_TRUE(s.jwtToken().get().isEmpty());
    EXPECT_EQ(s.localDeviceUUID(), s.hardwareDeviceUUID());
    EXPECT_EQ(socket->cancels(), std::vector<quint16>{1000});
    EXPECT_EQ(fakecore::callsOf(s.handle(), "zv_node_external_ws_disconnected"), std::vector<std::string>{"device_revoked"});
    EXPECT_TRUE(s.directory.devices.get().empty());
    EXPECT_EQ(s.signaling.statusBanner.get(), QString::fromUtf8("设备已下线"));
  }
  // Another error whose message quotes the revocation signs nothing out.
  ServiceParts p;
  ZVCoreService s(p.environment());
  s.setJwtToken("t");
  const auto t = fakecore::table(s.handle());
  t.on_signaling_state(t.context, 1, "server_error(bad_request): not server_error(device_revoked): x");
  settle();
  EXPECT_EQ(s.jwtToken().get(), "t");
}

TEST_F(EngineStatus, TheDeviceListKeepsTheViewedHostOnline) {
  showSession();
  const std::string list =
      R"([{"device_id":")" + kHost.toStdString() + R"(","device_name":"Desk","platform":"linux","role":"host",)"
      R"("os_version":"12","online":false,"busy":true,"privacy_mode_active":false,"screen_width":1,)"
      R"("screen_height":1,"max_fps":60,"last_seen_unix":5},)"
      R"({"device_id":"x","device_name":"Phone","platform":"ios","role":"client","os_version":"17","online":false,)"
      R"("busy":false,"privacy_mode_active":false,"screen_width":1,"screen_height":1,"max_fps":60,"last_seen_unix":5}])";
  std::thread([&] { core().on_devices_updated(core().context, list.c_str()); }).join();
  settle();
  ASSERT_EQ(svc().directory.devices.get().size(), 2u);
  EXPECT_TRUE(svc().directory.devices.get()[0].online);
  EXPECT_TRUE(logged(QString::fromUtf8("名下设备同步完成：共 2 台，在线 1 台")));
  core().on_devices_updated(core().context, "[{\"device_id\":1}]");  // undecodable: the old list stays
  settle();
  EXPECT_EQ(svc().directory.devices.get().size(), 2u);
}

TEST_F(EngineStatus, OutgoingTextGoesToTheActiveSocketAndAFailedSendDropsIt) {
  core().on_ws_outbound_text(core().context, "{\"type\":\"ping\"}");  // no socket: lost
  auto socket = std::make_shared<platform::FakeWebSocketTask>();
  svc().setActiveWsTask(socket);
  std::thread([&] { core().on_ws_outbound_text(core().context, "{\"type\":\"ping\"}"); }).join();
  EXPECT_EQ(socket->sent(), std::vector<QString>{"{\"type\":\"ping\"}"});
  socket->failSends(true);
  core().on_ws_outbound_text(core().context, "{}");
  ASSERT_TRUE(support::testing::eventually([&] { return !socket->cancels().empty(); }));
  EXPECT_EQ(socket->cancels(), std::vector<quint16>{1006});
  EXPECT_EQ(svc().activeWsTask(), nullptr);
}

TEST_F(EngineStatus, AnalyticsCarryTheNetworkEnvironment) {
  struct Recorder : AccountServices {
    support::TaskHandle startPresenceLoop(ZVCoreService&) override { return {}; }
    QCoro::Task<> postAnalyticsEvent(ZVCoreService&, QString kind, QByteArray payload) override {
      posts.push_back(kind + "=" + QString::fromUtf8(payload));
      co_return;
    }
    void postLogout(ZVCoreService&, QStringList, QString, QString) override {}
    std::vector<QString> posts;
  } account;
  svc().setAccountServices(&account);
  line(R"(rtc_analytics:{"session_id":"s","rtt_ms":12})");
  svc().signaling.currentNetworkEnv = "wifi+vpn";
  line(R"(rtc_analytics:{"session_id":"s","client_net_env":"old"})");
  line("rtc_analytics:not json");
  svc().setAccountServices(nullptr);
  ASSERT_EQ(account.posts.size(), 3u);
  EXPECT_EQ(account.posts[0], R"(session={"session_id":"s","rtt_ms":12})");
  EXPECT_EQ(account.posts[1], R"(session={"session_id":"s","client_net_env":"wifi+vpn"})");
  EXPECT_EQ(account.posts[2], "session=not json");
}

}  // namespace
}  // namespace zv::app::bridge::testing
