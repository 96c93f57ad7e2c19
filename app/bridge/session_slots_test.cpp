// Session slots: the hosted session's start and end, the client session's end as final or kept-and-reconnecting,
// its start as new or as a reconnection, and the media and telemetry slots.
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using ::testing::ElementsAre;

class SessionSlots : public ServiceFixture {
 protected:
  void SetUp() override { makeService(); }
  void ended(const char* sessionId, const char* reason) {
    core().on_client_session_ended(core().context, sessionId, reason);
    settle();
  }
};

TEST_F(SessionSlots, TheHostControllerHearsFirstAndALateEndChangesNoState) {
  std::thread([&] { core().on_host_session_started(core().context, "h1", nullptr, 30, 8000, 1); }).join();
  EXPECT_THAT(delegate->log.entries(), ElementsAre("start|h1|Remote|30|8000|1"));  // before the main thread ran
  settle();
  EXPECT_EQ(svc().hostSession.activeHostCaller.get(), QString("Remote"));
  EXPECT_TRUE(svc().hostSession.activeHostIsRelay.get());
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("被控串流启动：控制端「Remote」· 30fps · 8000kbps (TURN)"));
  core().on_host_session_ended(core().context, "old", "peer_disconnected");
  settle();
  EXPECT_EQ(delegate->log.entries().back(), "end|old|peer_disconnected");
  EXPECT_EQ(svc().hostSession.activeHostSessionId, QString("h1"));
  core().on_host_session_ended(core().context, "h1", "client_hangup");
  settle();
  EXPECT_FALSE(svc().hostSession.activeHostSessionId);
  EXPECT_EQ(svc().inbox.notifications.get()[0].detail, QString::fromUtf8("「Remote」已断开与本台电脑的连接"));
  core().on_host_bitrate_changed(core().context, 4000, 0);
  settle();
  EXPECT_EQ(svc().hostSession.activeHostTargetKbps.get(), 4000u);
}

TEST_F(SessionSlots, StoppingTheHostedSessionAsksTheCoreWithTheReason) {
  svc().stopHostSession(QStringLiteral("manual_stop"));
  EXPECT_THAT(calls("zv_node_stop_host_session"), ElementsAre("manual_stop"));
}

TEST_F(SessionSlots, InputSlotsReachTheDelegateUnchanged) {
  const auto t = core();
  t.on_host_mouse_norm(t.context, 1, 65535);
  t.on_host_mouse_rel(t.context, -3, 4);
  t.on_host_scroll(t.context, 0, -2, 1);
  t.on_host_mouse_button(t.context, 1, 1, 0, 0, 0, 2);
  t.on_host_key(t.context, 0xFFFF, 0xE8, 1, 0x02);
  t.on_host_text(t.context, "你好");
  t.on_host_text(t.context, nullptr);
  t.on_host_request_keyframe(t.context);
  t.on_host_privacy_screen(t.context, 1);
  EXPECT_THAT(delegate->log.entries(),
              ElementsAre("abs|1|65535", "rel|-3|4", "scroll|0|-2|1", "button|1|1|0|0|0|2", "key|65535|232|1|2",
                          "text|你好", "keyframe", "shield|1"));
}

TEST_F(SessionSlots, ClientSessionEnds) {
  struct Case {
    const char* reason;
    bool presented;
    bool connecting;
    bool final;
    std::optional<QString> error;
  };
  const Case cases[] = {
      {"client_hangup", true, false, true, std::nullopt},
      {"peer_disconnected", true, false, false, std::nullopt},
      {"manual_stop", true, false, true, std::nullopt},  // the host's user stopped it: no reconnect, no error
      {"E2EE key rejected", true, false, true, QString::fromUtf8("连接未建立：对方电脑暂未开启允许远控")},
      {"安全密钥不匹配", true, false, true, QString::fromUtf8("连接未建立：安全密钥不匹配")},
      {"webrtc_handshake_timeout", false, true, true, QString::fromUtf8("连接超时：请确认电脑端正在运行且网络畅通")},
      {"client_hangup", false, true, true, std::nullopt},
      {"peer_connection_closed", false, false, true, std::nullopt},  // no session, not dialing: not fatal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ServiceParts p;
    ZVCoreService s(p.environment());
    const auto t = fakecore::table(s.handle());
    s.clientSession.activeClientHostId.set(kHost);
    s.directory.devices.set({device(kHost, false)});
    if (c.presented) {
      s.clientSession.isConnectingRemote.set(true);
      t.on_client_session_connected(t.context, "s1", "Desk", 0);
      settle();
    }
    s.clientSession.isConnectingRemote.set(c.connecting);
    t.on_client_session_ended(t.context, c.presented ? "s1" : "", c.reason);
    settle();
    EXPECT_EQ(s.clientSession.isRemoteDesktopPresented.get(), !c.final);
    EXPECT_EQ(s.clientSession.activeClientSessionId.get(), std::nullopt);
    EXPECT_EQ(s.clientSession.activeClientHostId.get().isEmpty(), c.final);
    EXPECT_EQ(s.clientSession.isPerformingSeamlessReconnect, !c.final);
    EXPECT_EQ(s.clientSession.isSessionBuffering.get(), !c.final);
    EXPECT_EQ(s.signaling.lastServerError.get(), c.error);
    // A hang-up, or a stop by the host's user, shows the host free again at once.
    EXPECT_EQ(s.directory.devices.get()[0].online,
              c.reason == std::string("client_hangup") || c.reason == std::string("manual_stop"));
    EXPECT_EQ(p.decoder->log.entries().back(), "invalidate|1");
  }
}

TEST_F(SessionSlots, AStaleEndChangesNothingAndASecondLossStartsNoSecondReconnect) {
  showSession("s1");
  ended("s0", "client_hangup");
  EXPECT_TRUE(svc().clientSession.isRemoteDesktopPresented.get());
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), QString("s1"));
  ended("", "peer_disconnected");  // empty: the current session
  EXPECT_TRUE(svc().clientSession.isPerformingSeamlessReconnect);
  clearCalls();
  svc().clientSession.sessionRecoveryFailed.set(true);
  svc().clientSession.isPerformingSeamlessReconnect = false;
  ended("", "peer_disconnected");
  EXPECT_FALSE(svc().clientSession.isPerformingSeamlessReconnect) << "a failed recovery is not restarted";
}

TEST_F(SessionSlots, ASessionThatComesUpAfterTheViewerEndedForGoodIsHungUpUnseen) {
  // The host's peer connection closed first, so a reconnect dialled; then the server's word said that the host's
  // user stopped the session. The dial's session that comes up after that is nobody's.
  showSession("s1");
  ended("s1", "peer_connection_closed");
  ASSERT_TRUE(svc().clientSession.isPerformingSeamlessReconnect);
  ended("s1", "manual_stop");
  ASSERT_FALSE(svc().clientSession.isRemoteDesktopPresented.get());
  clearCalls();
  core().on_client_session_connected(core().context, "s2", "Desk", 0);
  settle();
  EXPECT_FALSE(svc().clientSession.isRemoteDesktopPresented.get());
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), std::nullopt);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
  EXPECT_TRUE(calls("zv_client_request_keyframe").empty());
}

TEST_F(SessionSlots, ANewSessionStartsMutedAndAReconnectionKeepsTheView) {
  svc().clientSession.activeClientHostId.set(kHost);
  svc().clientSession.isConnectingRemote.set(true);
  core().on_client_session_connected(core().context, "s1", nullptr, 1);
  settle();
  EXPECT_TRUE(parts.audio->isMuted());
  EXPECT_EQ(svc().clientSession.activeClientHostName.get(), QString("Remote Host"));
  EXPECT_TRUE(svc().clientSession.telemetry.get().isRelay);
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
  EXPECT_TRUE(parts.pictures->log.entries().empty()) << "a new session leaves the picture to the session screen";
  EXPECT_EQ(calls("zv_client_request_keyframe").size(), 1u);
  EXPECT_TRUE(calls("zv_node_send_peer_rpc").empty()) << "signaling is down: the screen-lock query waits for it";
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("成功连入远程桌面「Remote Host」"));

  ended("s1", "peer_disconnected");
  parts.pictures->log.clear();
  parts.audio->setMuted(false);
  parts.audio->log.clear();
  bool hooked = false;
  QObject::connect(&svc(), &ZVCoreService::sessionSeamlesslyReconnected, [&] { hooked = true; });
  core().on_client_session_connected(core().context, "s2", "Desk", 0);
  settle();
  EXPECT_TRUE(parts.pictures->log.entries().empty());
  EXPECT_TRUE(parts.audio->log.entries().empty()) << "a reconnection does not mute";
  EXPECT_TRUE(hooked);
  EXPECT_FALSE(svc().clientSession.isPerformingSeamlessReconnect);
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("网络已恢复，已自动重连远程桌面「Desk」"));
}

TEST_F(SessionSlots, MediaAndTelemetrySlots) {
  const auto t = core();
  const std::uint8_t frame[4] = {0, 0, 0, 1};
  const std::int16_t pcm[2] = {1, 2};
  t.on_client_video_frame(t.context, frame, 0, 1, 1, 5, 1, 0, 1);
  t.on_client_video_frame(t.context, frame, 4, 1, 1, 5, 1, 0, 1);
  t.on_client_audio_frame(t.context, nullptr, 4, 1, 48000, 2);
  t.on_client_audio_frame(t.context, pcm, 4, 1, 48000, 2);
  EXPECT_THAT(parts.decoder->log.entries(), ElementsAre("decode|4|5"));
  EXPECT_THAT(parts.audio->log.entries(), ElementsAre("pcm|4|48000|2"));

  svc().clientSession.isRemoteScreenLocked.set(true);
  t.on_client_telemetry(t.context, 42500, 2560, 1440, 30, 9000, 1, 1, 0, 0);  // 42.5 ms; no lock state: kept
  settle();
  EXPECT_EQ(svc().clientSession.telemetry.get(), (ClientTelemetry{42.5, 2560, 1440, 30, 9000, true, true}));
  EXPECT_TRUE(svc().clientSession.isRemoteScreenLocked.get());
  t.on_client_telemetry(t.context, 42, 2560, 1440, 30, 9000, 1, 1, 1, 0);
  t.on_client_cursor_lock(t.context, 1);
  settle();
  EXPECT_FALSE(svc().clientSession.isRemoteScreenLocked.get());
  EXPECT_TRUE(svc().clientSession.remoteCursorLocked.get());
}

}  // namespace
}  // namespace zv::app::bridge::testing
