// Hang-up and the seamless reconnect on virtual time: the hang-up cancels a dial and frees the host's record,
// the immediate reconnect, and the loop of 12 attempts with its signaling resets, its texts and its outcomes.
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const QString kStaleLog = QString::fromUtf8("上次重连握手无响应，正在强制重建云端信令通道...");

class ClientReconnect : public VirtualTimeFixture {
 protected:
  void SetUp() override {
    makeService();
    socket = connectSignaling();
    RemoteDeviceModel busy = device(kHost);
    busy.busy = true;
    busy.online = false;
    svc().directory.devices.set({busy});
    clearCalls();
  }
  std::size_t dials() const { return calls("zv_node_dial_host").size(); }
  std::size_t countLogs(const QString& text) const {
    const auto logs = logMessages();
    return static_cast<std::size_t>(std::count(logs.begin(), logs.end(), text));
  }
  void statusLine(const char* line) {
    core().on_signaling_state(core().context, 1, line);
    settle();
  }

  std::shared_ptr<platform::FakeWebSocketTask> socket;
};

TEST_F(ClientReconnect, AHangUpDuringADialCancelsItAndLeavesTheHostsRecordAlone) {
  svc().connectToDevice(device(kHost), 1, 60, false);
  at(1000ms);
  svc().disconnectClient();
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get());
  at(120s);
  EXPECT_EQ(dials(), 1u);
  EXPECT_FALSE(svc().signaling.lastServerError.get()) << "the cancelled dial sets no error text";
  EXPECT_TRUE(svc().directory.devices.get()[0].busy) << "no session was up";
}

TEST_F(ClientReconnect, AHangUpAfterASessionResetsTheViewAndShowsTheHostFree) {
  showSession();
  parts.pictures->log.clear();
  svc().disconnectClient();
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
  EXPECT_THAT(parts.pictures->log.entries(), ElementsAre("clear"));
  EXPECT_EQ(parts.decoder->log.entries().back(), "invalidate|1");
  EXPECT_EQ(parts.audio->log.entries().back(), "stop");
  EXPECT_TRUE(svc().directory.devices.get()[0].online);
  EXPECT_FALSE(svc().directory.devices.get()[0].busy);
  EXPECT_FALSE(svc().clientSession.isRemoteDesktopPresented.get());
  EXPECT_TRUE(svc().clientSession.activeClientHostId.get().isEmpty());
}

TEST_F(ClientReconnect, AnImmediateReconnectNeedsAShownSession) {
  const auto before = logMessages().size();
  svc().retrySeamlessSessionReconnect(QStringLiteral("manual_reconnect"));
  EXPECT_EQ(logMessages().size(), before);
  EXPECT_TRUE(ServiceTestAccess::seamlessReconnectTask(svc()).isEmpty());
  EXPECT_TRUE(calls("zv_node_external_ws_disconnected").empty());
}

TEST_F(ClientReconnect, ANetworkThatStaysDownEndsInARecoveryFailureAfterTwelveAttempts) {
  showSession();
  parts.audio->setMuted(false);
  fakecore::setDialResult(node(), false);
  clearCalls();
  svc().retrySeamlessSessionReconnect(QStringLiteral("manual_reconnect"));
  EXPECT_EQ(countLogs(QString::fromUtf8("触发桌面立即重连（正在重建信令与媒体通道）...")), 1u);
  EXPECT_EQ(socket->cancels(), std::vector<quint16>{1006});
  EXPECT_EQ(calls("zv_node_abort_client_for_reconnect_with_reason"), std::vector<std::string>{"manual_reconnect"});
  EXPECT_EQ(svc().clientSession.sessionBufferingText.get(), QString::fromUtf8("正在重新连接…"))
      << "a non-empty text stays";
  EXPECT_TRUE(svc().clientSession.isSessionBuffering.get());
  EXPECT_FALSE(svc().clientSession.activeClientSessionId.get());
  // Each attempt: a signaling wait of 3.3 s, a dial that is not sent, a reset, 0.5 s.
  at(3300ms);
  EXPECT_EQ(calls("zv_node_dial_host"), std::vector<std::string>{kHost.toStdString() + "|60|1|1"})
      << "the reconnect dial carries the sound unless muted";
  at(12 * 3800ms - 1ms);
  EXPECT_FALSE(svc().clientSession.sessionRecoveryFailed.get());
  at(12 * 3800ms);
  EXPECT_EQ(dials(), 12u);
  EXPECT_TRUE(svc().clientSession.sessionRecoveryFailed.get());
  EXPECT_FALSE(svc().clientSession.isSessionBuffering.get());
  EXPECT_FALSE(svc().clientSession.isPerformingSeamlessReconnect);
  EXPECT_TRUE(svc().clientSession.isRemoteDesktopPresented.get()) << "the last picture stays";
  EXPECT_EQ(svc().clientSession.sessionBufferingText.get(),
            QString::fromUtf8("网络连接暂未恢复，请检查网络或电脑状态"));
  const auto reasons = calls("zv_node_external_ws_disconnected");
  EXPECT_EQ(reasons.front(), "manual_reconnect");
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), "dial_send_failed"), 12);
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), "reconnect_stale_ws"), 11);
  EXPECT_EQ(countLogs(kStaleLog), 11u);
  EXPECT_EQ(countLogs(QString::fromUtf8("正在自动重连桌面（第 12 次尝试）...")), 1u);
  EXPECT_EQ(countLogs(QString::fromUtf8("正在自动重连桌面（第 13 次尝试）...")), 0u);
  at(300s);
  EXPECT_EQ(dials(), 12u);
}

TEST_F(ClientReconnect, AHostBackDuringTheFirstHandshakeEndsTheBuffering) {
  showSession();
  svc().beginBufferedReconnect(QStringLiteral("网络已恢复，正在重新连接…"), QStringLiteral("network_switch_reconnect"));
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(calls("zv_node_dial_host")[0], kHost.toStdString() + "|60|1|0") << "muted: no sound";
  at(1000ms);
  core().on_client_session_connected(core().context, "s2", "Desk", 0);
  at(120s);
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(countLogs(QString::fromUtf8("正在自动重连桌面（第 2 次尝试）...")), 0u);
  EXPECT_FALSE(svc().clientSession.isSessionBuffering.get());
  EXPECT_FALSE(svc().clientSession.sessionRecoveryFailed.get());
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), QString("s2"));
}

TEST_F(ClientReconnect, AnAnsweredAttemptWithoutMediaWaitsForTheRelayThenAsksTheCoreToReconnect) {
  showSession();
  svc().beginBufferedReconnect(QStringLiteral("x"), QStringLiteral("network_switch_reconnect"));
  clearCalls();
  at(400ms);
  statusLine("rtc_stage:session_ready");
  // The handshake wait ends at the poll at 0.6 s; the relay text comes once, 5 s into the relay wait.
  const QString relayText = QString::fromUtf8("第 1 次重连耗时较长，继续等待 TCP/TLS 中继建立...");
  at(5599ms);
  EXPECT_EQ(countLogs(relayText), 0u);
  at(5600ms);
  EXPECT_EQ(countLogs(relayText), 1u);
  at(18600ms - 1ms);
  EXPECT_TRUE(calls("zv_node_abort_client_for_reconnect_with_reason").empty());
  at(18600ms);
  EXPECT_EQ(calls("zv_node_abort_client_for_reconnect_with_reason"),
            std::vector<std::string>{"network_switch_reconnect"});
  EXPECT_EQ(countLogs(relayText), 1u);
  at(19200ms);  // 0.6 s later the second attempt: its line only, no forced reset
  EXPECT_EQ(countLogs(QString::fromUtf8("正在自动重连桌面（第 2 次尝试）...")), 1u);
  EXPECT_EQ(countLogs(kStaleLog), 0u);
  EXPECT_TRUE(calls("zv_node_external_ws_disconnected").empty());
  EXPECT_EQ(dials(), 1u) << "the second attempt's dial, at once: signaling is up";
  at(19200ms + 5600ms);  // the second handshake goes unanswered
  EXPECT_EQ(countLogs(QString::fromUtf8("重连第 2 次握手未响应，立即切换信令通道重试...")), 1u);
  svc().disconnectClient();
  const auto dialsAtHangUp = dials();
  at(300s);
  EXPECT_EQ(dials(), dialsAtHangUp);
}

TEST_F(ClientReconnect, AStaleOutageTextIsReplacedOnlyOnceTheNetworkIsBack) {
  struct Case {
    const char* text;
    bool pathSatisfied;
    const char* shown;
  };
  const Case cases[] = {
      {"当前网络中断，正在等待网络恢复…", true, "网络波动，正在重新连接…"},
      {"当前网络中断，正在等待网络恢复…", false, "当前网络中断，正在等待网络恢复…"},
      {"正在重新连接…", true, "正在重新连接…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    showSession();
    svc().signaling.lastNetworkPathSatisfied = c.pathSatisfied;
    svc().beginBufferedReconnect(QString::fromUtf8(c.text), QStringLiteral("network_switch_reconnect"));
    EXPECT_EQ(svc().clientSession.sessionBufferingText.get(), QString::fromUtf8(c.shown));
    svc().disconnectClient();
  }
}

}  // namespace
}  // namespace zv::app::bridge::testing
