// The debug log and notification bounds, aliases and titles, what the directory keeps of older settings,
// snapshot refresh targets, the revival of signaling and sign-out.
#include <QSettings>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include "app/bridge/device_directory.hpp"
#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using ::testing::ElementsAre;

class ServiceState : public ServiceFixture {
 protected:
  void SetUp() override { makeService(); }
};

TEST_F(ServiceState, TheLogKeepsTheLast500AndNotificationsTheNewest50) {
  svc().inbox.clearLogs();
  for (int i = 0; i < 501; ++i) svc().inbox.appendLog(ZVDebugLogEntry::Level::info, QString::number(i));
  ASSERT_EQ(svc().inbox.debugLogs.get().size(), 500u);
  EXPECT_EQ(svc().inbox.debugLogs.get().front().message, "1");
  EXPECT_EQ(svc().inbox.debugLogs.get().back().message, "500");
  for (int i = 0; i < 51; ++i) svc().inbox.pushNotification(QString::number(i), QString());
  ASSERT_EQ(svc().inbox.notifications.get().size(), 50u);
  EXPECT_EQ(svc().inbox.notifications.get().front().title, "50");
  EXPECT_EQ(svc().inbox.notifications.get().back().title, "1");
  EXPECT_EQ(svc().inbox.unreadNotificationCount(), 50);
  svc().inbox.markNotificationRead(svc().inbox.notifications.get()[3].id);
  EXPECT_EQ(svc().inbox.unreadNotificationCount(), 49);
  svc().inbox.markAllNotificationsRead();
  EXPECT_EQ(svc().inbox.unreadNotificationCount(), 0);
  svc().inbox.pushNotification("n", "d");
  svc().inbox.clearNotifications();
  EXPECT_EQ(svc().inbox.unreadNotificationCount(), 0);
}

TEST_F(ServiceState, AliasesAreTrimmedStoredAndShownInPlaceOfTheName) {
  const auto d = device(kHost);
  EXPECT_EQ(svc().displayTitle(d), "Desk");
  svc().setAlias("  Office  ", kHost);
  EXPECT_EQ(svc().displayTitle(d), "Office");
  EXPECT_EQ(parts.settings.value("zv.deviceAliases").toMap().value(kHost).toString(), "Office");
  svc().setAlias("   ", kHost);
  EXPECT_TRUE(svc().directory.deviceAliases().get().empty());
  EXPECT_EQ(svc().displayTitle(d), "Desk");
}

TEST(DeviceDirectoryStart, TheAllowListOfToolDevicesAnOlderVersionKeptGoesAndTheAliasesStay) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("zvremote.ini"));
  {
    QSettings older(file, QSettings::IniFormat);
    older.setValue("zv.hostToolDevices", QStringList{kHost, kOther});
    older.setValue("zv.deviceAliases", QVariantMap{{kHost, QStringLiteral("Office")}});
  }
  {
    QSettings settings(file, QSettings::IniFormat);
    const DeviceDirectory directory(settings);
    EXPECT_FALSE(settings.contains("zv.hostToolDevices"));
    RemoteDeviceModel desk;
    desk.device_id = kHost;
    desk.device_name = QStringLiteral("Desk");
    EXPECT_EQ(directory.displayTitle(desk), "Office");
  }
  const QSettings after(file, QSettings::IniFormat);
  EXPECT_FALSE(after.contains("zv.hostToolDevices")) << "gone from the file too";
  EXPECT_EQ(after.value("zv.deviceAliases").toMap().value(kHost).toString(), "Office");
}

TEST_F(ServiceState, SnapshotsAreAskedOnlyOfOnlineHostsOtherThanThisDevice) {
  connectSignaling();
  clearCalls();
  svc().directory.devices.set(
      {device(kHost), device(kOther, false), device("cccc", true, "CLIENT"), device(svc().localDeviceUUID())});
  svc().refreshOnlineHostSnapshots(false);
  const auto sent = calls("zv_node_send_peer_rpc");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with(kHost.toStdString() + "|"));
  EXPECT_TRUE(sent[0].ends_with("|desktop.snapshot|{}"));
}

TEST_F(ServiceState, EnsureSignalingAliveProbesOrRestartsPresence) {
  struct Presence : AccountServices {
    support::TaskHandle startPresenceLoop(ZVCoreService& s) override {
      ++starts;
      struct Loop {
        QCoro::Task<> operator()(support::TaskGuard<ZVCoreService> self) const { co_await self.sleep(std::chrono::hours(1)); }
      };
      return support::spawn(&s, Loop{});
    }
    QCoro::Task<> postAnalyticsEvent(ZVCoreService&, QString, QByteArray) override { co_return; }
    void postLogout(ZVCoreService&, QStringList bases, QString token, QString) override {
      logouts.push_back(bases.join(",") + "|" + token);
    }
    int starts = 0;
    std::vector<QString> logouts;
  } account;
  svc().setAccountServices(&account);

  svc().ensureSignalingAlive();  // signed out: nothing
  EXPECT_EQ(account.starts, 0);
  svc().setJwtToken(" token ");
  svc().signaling.lastPresenceSpec = SavedPresenceSpec{"desk", 4, 2, "12", 1920, 1080};
  auto lingering = std::make_shared<platform::FakeWebSocketTask>();
  svc().setActiveWsTask(lingering);
  svc().ensureSignalingAlive();  // not connected: the lingering socket goes with 1001, presence starts again
  EXPECT_EQ(account.starts, 1);
  EXPECT_EQ(lingering->cancels(), std::vector<quint16>{1001});

  auto live = std::make_shared<platform::FakeWebSocketTask>();
  svc().setActiveWsTask(live);
  svc().signaling.isSignalingConnected.set(true);
  clearCalls();
  svc().ensureSignalingAlive();  // healthy: only probed
  EXPECT_EQ(account.starts, 1);
  EXPECT_EQ(live->pings, 1);
  EXPECT_EQ(calls("zv_node_ping_signaling").size(), 1u);
  // No pong within the probe's time: the socket is closed as dead.
  ASSERT_TRUE(support::testing::eventually([&] { return !live->cancels().empty(); }));
  EXPECT_EQ(live->cancels(), std::vector<quint16>{1006});

  svc().setActiveWsTask(live);
  svc().preferences.serverURL.set("https://zv.example/");
  svc().logout();
  EXPECT_THAT(account.logouts, ElementsAre("https://zv.example,https://zv.example|token"));
  EXPECT_TRUE(svc().jwtToken().get().isEmpty());
  EXPECT_EQ(svc().signaling.statusBanner.get(), QString::fromUtf8("已退出登录"));
  EXPECT_EQ(calls("zv_node_external_ws_disconnected"), std::vector<std::string>{"logout"});
  EXPECT_EQ(live->cancels().back(), 1000);
  svc().setAccountServices(nullptr);
}

}  // namespace
}  // namespace zv::app::bridge::testing
