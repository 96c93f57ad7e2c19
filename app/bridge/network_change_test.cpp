// Network path changes: the snapshot of a path, and the reaction rows on virtual time (offline, first update,
// no change, signed out, back online, primary interface changed, any other change).
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using namespace std::chrono_literals;
using platform::InterfaceType;
using platform::NetworkInterface;
using platform::NetworkPath;

const NetworkInterface kWifi{"wlan0", InterfaceType::wifi};
const NetworkInterface kWired{"enp3s0", InterfaceType::wiredEthernet};
const NetworkInterface kVpn{"wg0", InterfaceType::other};
const NetworkInterface kBridge{"bridge0", InterfaceType::wiredEthernet};

TEST(NetworkPathSnapshot, ReducesAPathToComparableTexts) {
  struct Case {
    NetworkPath path;
    NetworkPathSnapshot snapshot;
  };
  const Case cases[] = {
      {{true, {kWifi}}, {"satisfied:wlan0", "wifi:wlan0", true, "wifi", "wlan0"}},
      // The primary is the first physical interface, not a tunnel or bridge listed before it.
      {{true, {kVpn, kBridge, kWired, kWifi}},
       {"satisfied:wg0,bridge0,enp3s0,wlan0", "wiredEthernet:enp3s0", true, "wired+vpn", "wg0+bridge0+enp3s0+wlan0"}},
      {{true, {kVpn}}, {"satisfied:wg0", "other:wg0", true, "other+vpn", "wg0"}},
      {{false, {}}, {"unsatisfied:", "none", false, "offline", "none"}},
      {{false, {kWifi}}, {"unsatisfied:wlan0", "wifi:wlan0", false, "offline", "wlan0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeNetworkPathSnapshot(c.path), c.snapshot) << c.snapshot.pathSignature.toStdString();
  }
  EXPECT_FALSE(isPhysicalInterface({"lo", InterfaceType::loopback}));
  EXPECT_FALSE(isPhysicalInterface({"tun0", InterfaceType::wiredEthernet}));
  EXPECT_TRUE(isPhysicalInterface({"wwan0", InterfaceType::cellular}));
}

class NetworkChange : public VirtualTimeFixture {
 protected:
  void SetUp() override {
    makeService();
    socket = connectSignaling();
    svc().setAccountServices(&presence);
    svc().signaling.presenceLoopTask = presence.startPresenceLoop(svc());
    report({true, {kWifi}});  // the first update: stored, nothing else
    clearCalls();
    svc().inbox.clearLogs();
  }
  // A path update as the monitor's thread hands it over.
  void report(const NetworkPath& path) {
    parts.pathMonitor->report(path);
    settle();
  }
  std::vector<std::string> environments() const { return calls("zv_node_set_device_environment"); }
  void TearDown() override { destroyService(); }

  IdlePresence presence;
  std::shared_ptr<platform::FakeWebSocketTask> socket;
};

TEST_F(NetworkChange, TheFirstUpdateIsStoredAndAnEqualOneChangesNothing) {
  EXPECT_TRUE(parts.pathMonitor->started());
  EXPECT_EQ(svc().signaling.lastNetworkPathSignature, QString("satisfied:wlan0"));
  EXPECT_EQ(svc().signaling.lastPrimaryInterfaceSignature, QString("wifi:wlan0"));
  EXPECT_EQ(svc().signaling.currentNetworkEnv, QString("wifi"));
  report({true, {kWifi}});
  at(10s);
  EXPECT_TRUE(environments().empty()) << "the same environment is not handed over again";
  EXPECT_TRUE(logMessages().empty());
  EXPECT_TRUE(calls("zv_node_ping_signaling").empty());
}

TEST_F(NetworkChange, OfflineKeepsThePictureAndBackOnlineRebuildsSignalingAndTheSession) {
  showSession();
  clearCalls();
  report({false, {}});
  EXPECT_TRUE(svc().clientSession.isSessionBuffering.get());
  EXPECT_EQ(svc().clientSession.sessionBufferingText.get(), QString::fromUtf8("当前网络中断，正在等待网络恢复…"));
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), QString("s1")) << "nothing is torn down";
  EXPECT_TRUE(calls("zv_node_abort_client_for_reconnect_with_reason").empty());
  ASSERT_EQ(environments().size(), 1u);
  EXPECT_TRUE(environments()[0].ends_with("|offline"));

  report({true, {kWifi}});
  EXPECT_EQ(logMessages().back(),
            QString::fromUtf8("检测到网络从离线恢复 (none -> wifi:wlan0，接口: wlan0)，立即重建信令与传输路径..."));
  at(299ms);
  EXPECT_TRUE(calls("zv_node_external_ws_disconnected").empty());
  at(300ms);
  EXPECT_EQ(calls("zv_node_external_ws_disconnected"), std::vector<std::string>{"network_switch"});
  EXPECT_EQ(socket->cancels(), std::vector<quint16>{1006});
  EXPECT_EQ(calls("zv_node_abort_client_for_reconnect_with_reason"),
            std::vector<std::string>{"network_switch_reconnect"});
  EXPECT_EQ(svc().clientSession.sessionBufferingText.get(), QString::fromUtf8("网络已恢复，正在重新连接…"));
  EXPECT_TRUE(svc().clientSession.isPerformingSeamlessReconnect);
  EXPECT_FALSE(ServiceTestAccess::seamlessReconnectTask(svc()).isFinished());
}

TEST_F(NetworkChange, OnlyTheLastOfTwoQuickPrimaryChangesRunsAndASurvivingSessionIsKept) {
  showSession();
  fakecore::setClientSessionAlive(node(), true);
  clearCalls();
  report({true, {kWired, kWifi}});
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("检测到主物理网卡变化 (wifi:wlan0 -> wiredEthernet:enp3s0，接口: "
                                                    "enp3s0+wlan0)，正在探测现有连接存活..."));
  at(100ms);
  report({true, {kWifi}});
  at(399ms);
  EXPECT_TRUE(calls("zv_node_ping_signaling").empty()) << "the first task was cancelled";
  at(400ms);
  EXPECT_EQ(calls("zv_node_ping_signaling").size(), 1u);
  EXPECT_EQ(socket->pings, 1) << "the signaling probe";
  EXPECT_EQ(calls("zv_client_request_keyframe").size(), 1u);
  at(1500ms);
  EXPECT_EQ(calls("zv_node_is_client_session_alive"), std::vector<std::string>{"2200"});
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("主网络变化后现有媒体通道仍存活，保持无缝连接"));
  EXPECT_EQ(svc().clientSession.activeClientSessionId.get(), QString("s1"));
  EXPECT_TRUE(calls("zv_node_abort_client_for_reconnect_with_reason").empty());
}

TEST_F(NetworkChange, ADeadMediaSessionAfterAPrimaryChangeIsRebuilt) {
  showSession();
  clearCalls();
  report({true, {kWired}});
  at(1400ms);
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("主网络切换后媒体通道已失效，立即重建连接..."));
  EXPECT_EQ(calls("zv_node_external_ws_disconnected"), std::vector<std::string>{"network_switch"});
  EXPECT_EQ(svc().clientSession.sessionBufferingText.get(), QString::fromUtf8("网络切换中，正在重新连接…"));
  EXPECT_FALSE(svc().clientSession.activeClientSessionId.get());
}

TEST_F(NetworkChange, AnyOtherChangeProbesSignalingAndRefreshesThePicture) {
  showSession();
  clearCalls();
  report({true, {kWifi, kVpn}});
  EXPECT_EQ(logMessages().back(), QString::fromUtf8("检测到网络路径变化 (wlan0+wg0)，正在快速探活信令..."));
  EXPECT_EQ(calls("zv_node_ping_signaling").size(), 1u);
  EXPECT_EQ(calls("zv_client_request_keyframe").size(), 1u);
  EXPECT_TRUE(environments()[0].ends_with("|wifi+vpn"));
  // After a failed recovery the same kind of change reconnects instead.
  svc().clientSession.sessionRecoveryFailed.set(true);
  report({true, {kWifi}});
  EXPECT_EQ(calls("zv_node_abort_client_for_reconnect_with_reason"),
            std::vector<std::string>{"network_switch_reconnect"});
  EXPECT_TRUE(svc().clientSession.isPerformingSeamlessReconnect);
}

TEST_F(NetworkChange, SignedOutAChangeOnlyStoresTheSignaturesAndTheEnvironment) {
  svc().setJwtToken(QString());
  clearCalls();
  report({true, {kWired}});
  at(10s);
  EXPECT_EQ(svc().signaling.lastPrimaryInterfaceSignature, QString("wiredEthernet:enp3s0"));
  EXPECT_EQ(environments().size(), 1u);
  EXPECT_TRUE(logMessages().empty());
  EXPECT_TRUE(calls("zv_node_ping_signaling").empty());
  svc().forceResetSignalingForNetworkSwitch(QStringLiteral("network_switch"));
  EXPECT_TRUE(calls("zv_node_external_ws_disconnected").empty()) << "signed out: not even the core hears of it";
}

}  // namespace
}  // namespace zv::app::bridge::testing
