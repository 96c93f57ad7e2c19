// The client's dial on virtual time: the schedule of waits and redials, the shortcuts (host answers, server says
// "offline", signaling never comes), the texts, and a new dial superseding the old one.
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

const QString kProbeLog = QString::fromUtf8("目标桌面握手暂未回包，正在探活信令并自动重拨...");
const QString kRelayLog = QString::fromUtf8("媒体通道协商较慢，正在重置信令并尝试 TCP/TLS 中继路径...");

class ClientDial : public VirtualTimeFixture {
 protected:
  void SetUp() override {
    makeService();
    socket = connectSignaling();
    host = device(kHost);
    host.device_name = QStringLiteral("Studio");
    svc().setAlias(QStringLiteral("别名"), kHost);
    clearCalls();
  }
  std::size_t dials() const { return calls("zv_node_dial_host").size(); }
  bool logged(const QString& text) const {
    const auto logs = logMessages();
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }
  void statusLine(const char* line) {
    core().on_signaling_state(core().context, 1, line);
    settle();
  }

  std::shared_ptr<platform::FakeWebSocketTask> socket;
  RemoteDeviceModel host;
};

TEST_F(ClientDial, AHostThatNeverAnswersIsProbedRedialledOverTheRelayAndTimedOut) {
  struct Case {
    bool signalingDropsAfterTheFirstDial;  // the probe then waits its whole 1.8 s
    std::chrono::milliseconds thirdDial, relay, fourthDial, timeout;
  };
  for (const Case c : {Case{false, 4400ms, 19400ms, 19650ms, 37650ms}, Case{true, 6200ms, 21200ms, 21450ms, 39450ms}}) {
    SCOPED_TRACE(c.signalingDropsAfterTheFirstDial);
    const auto start = clock.now();
    svc().signaling.isSignalingConnected.set(true);
    clearCalls();
    svc().connectToDevice(host, 2, 60, false);
    EXPECT_EQ(calls("zv_node_dial_host"), std::vector<std::string>{kHost.toStdString() + "|60|2|0"});
    EXPECT_EQ(svc().clientSession.activeClientHostName.get(), QString::fromUtf8("别名"));
    if (c.signalingDropsAfterTheFirstDial) svc().signaling.isSignalingConnected.set(false);
    at(start + 4400ms - 1ms);
    EXPECT_EQ(dials(), 1u);
    at(start + 4400ms);
    EXPECT_TRUE(logged(kProbeLog));
    if (c.thirdDial > 4400ms) {
      at(start + c.thirdDial - 1ms);
      EXPECT_EQ(dials(), 1u);
    }
    at(start + c.thirdDial);
    EXPECT_EQ(dials(), 2u);
    at(start + c.relay - 1ms);
    EXPECT_FALSE(logged(kRelayLog));
    at(start + c.relay);
    EXPECT_TRUE(logged(kRelayLog));
    at(start + c.fourthDial);
    EXPECT_EQ(dials(), 3u);
    at(start + c.timeout - 1ms);
    EXPECT_TRUE(svc().clientSession.isConnectingRemote.get());
    EXPECT_TRUE(calls("zv_node_disconnect_client").empty());
    at(start + c.timeout);
    EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
    EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
    // The host's own name, not the alias.
    EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("连接「Studio」超时，请确认电脑端 ZVRemote 正在运行后重试"));
    EXPECT_EQ(logMessages().back(), QString::fromUtf8("连接远程桌面超时 (Studio)，stageReady=false"));
    at(start + 120s);
    EXPECT_EQ(dials(), 3u) << "at most four dials, and the timed-out task is over";
    svc().inbox.clearLogs();
  }
}

TEST_F(ClientDial, AHostThatAnswersAtOnceGetsOneDialAndNoMoreLog) {
  svc().connectToDevice(host, 1, 60, true);
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("发起观看模式连接 -> Studio"));
  const auto logsAfterConnect = logMessages().size();
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get());
  svc().sendMouseNorm(0.5, 0.5);
  EXPECT_TRUE(calls("zv_client_send_mouse_norm").empty()) << "view-only from before the first dial";
  at(500ms);
  core().on_client_session_connected(core().context, "s1", "Studio", 0);
  at(120s);
  EXPECT_EQ(dials(), 1u);
  EXPECT_TRUE(ServiceTestAccess::dialTimeoutTask(svc()).isEmpty());
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), QString("s1"));
  const auto logs = logMessages();
  EXPECT_THAT(logs, Not(Contains(kProbeLog)));
  EXPECT_THAT(logs, Not(Contains(kRelayLog)));
  EXPECT_GE(logs.size(), logsAfterConnect);
  EXPECT_FALSE(svc().signaling.lastServerError.get());
}

TEST_F(ClientDial, WithoutSignalingNeitherDialIsSentAndNothingIsHungUp) {
  svc().signaling.isSignalingConnected.set(false);
  fakecore::setDialResult(node(), false);
  svc().connectToDevice(host, 1, 60, false);
  EXPECT_EQ(dials(), 0u);
  at(3960ms);
  EXPECT_EQ(dials(), 1u);
  at(6660ms - 1ms);
  EXPECT_EQ(dials(), 1u);
  at(6660ms);
  EXPECT_EQ(dials(), 2u);
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
  EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("网络波动，正在重新连接，请稍候再试"));
  EXPECT_TRUE(calls("zv_node_disconnect_client").empty());
  at(60s);
  EXPECT_EQ(dials(), 2u);
}

TEST_F(ClientDial, AHostThatAnswersButBringsNoMediaIsRedialledWithoutAProbe) {
  svc().connectToDevice(host, 1, 60, false);
  at(1000ms);
  statusLine("rtc_stage:session_ready");
  at(1200ms);  // the handshake wait ends at its next poll; the media wait follows without a probe
  EXPECT_FALSE(logged(kProbeLog));
  EXPECT_EQ(dials(), 1u);
  at(16200ms);
  EXPECT_TRUE(logged(kRelayLog));
  EXPECT_FALSE(svc().clientSession.dialReceivedSessionReady) << "cleared before the relay redial";
  at(16450ms);
  EXPECT_EQ(dials(), 2u);
  statusLine("rtc_stage:sdp_negotiating");  // the host answers the relay redial
  at(34450ms);
  EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("连接「Studio」超时，当前网络可能波动，请重试或切换网络"));
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("连接远程桌面超时 (Studio)，stageReady=true"));
}

TEST_F(ClientDial, ATransientOfflineErrorCutsTheHandshakeWaitShort) {
  svc().connectToDevice(host, 1, 60, false);
  at(1000ms);
  statusLine("server_error(404): target offline");
  EXPECT_TRUE(svc().clientSession.isConnectingRemote.get()) << "not a refusal the first time";
  at(2099ms);  // the poll at 1.2 s sees it and sleeps 0.9 s once
  EXPECT_FALSE(logged(kProbeLog));
  at(2100ms);
  EXPECT_TRUE(logged(kProbeLog));
  EXPECT_EQ(dials(), 2u);
  // After the probe began, a second one is a refusal.
  statusLine("server_error(404): target offline");
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
  EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("对方设备当前不在线，请确认电脑端已打开 ZVRemote"));
  at(60s);
  EXPECT_EQ(dials(), 2u);
}

TEST_F(ClientDial, ANewDialHangsUpTheOldDialOrSessionAndSupersedesItsTask) {
  svc().connectToDevice(host, 1, 60, false);
  EXPECT_TRUE(calls("zv_node_disconnect_client").empty()) << "nothing to hang up";
  at(1000ms);
  RemoteDeviceModel other = device(kOther);
  other.device_name = QStringLiteral("Laptop");
  svc().connectToDevice(other, 0, 30, false);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u) << "a dial was running";
  at(120s);
  // The first task ended at once: its target was dialled only once, and the time-out names the second.
  const auto all = calls("zv_node_dial_host");
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& c) { return c.starts_with(kHost.toStdString()); }),
            1);
  EXPECT_EQ(svc().signaling.lastServerError.get(), QString::fromUtf8("连接「Laptop」超时，请确认电脑端 ZVRemote 正在运行后重试"));
  EXPECT_EQ(svc().clientSession.activeSessionFPS, 30);
  EXPECT_EQ(svc().clientSession.activeSessionPreset, 0);

  showSession();
  clearCalls();
  svc().connectToDevice(host, 1, 60, false);
  EXPECT_EQ(calls("zv_node_disconnect_client"), std::vector<std::string>{""}) << "a session was up";
}

}  // namespace
}  // namespace zv::app::bridge::testing
