// The device page's model on the recording core: the cards follow the device list and its aliases, connect dials
// with the window's preset, the tools and the header's items reach their hooks, the notifications cap, and the
// power flow with slow, failing and late answers on a virtual clock.
#include "app/workbench/device_page_model.hpp"

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::workbench {
namespace {

using namespace std::chrono_literals;
using bridge::PeerRpcResult;
using bridge::ZVPeerRpcError;
using bridge::ZVQuickToolKind;
using bridge::testing::kHost;
using bridge::testing::kOther;
using bridge::testing::VirtualTimeFixture;
using peer_rpc::RemotePowerResponse;

// The host's answer to one power kind: after a delay, a message or an error.
struct FakeAnswer {
  std::chrono::milliseconds delay{0};
  PeerRpcResult<RemotePowerResponse> result;
};

class DevicePageModelTest : public VirtualTimeFixture {
 protected:
  void SetUp() override {
    makeService();
    svc().setJwtToken(QStringLiteral("token"));
  }
  ~DevicePageModelTest() override {
    model_.reset();
    destroyService();
  }

  DevicePageModel& model() {
    if (!model_) {
      DevicePageEnvironment env;
      env.describeDevice = [] { return bridge::SavedPresenceSpec{QStringLiteral("atelier"), 4, 2, "Debian 12", 1512, 982}; };
      env.now = [] { return QDateTime(QDate(2026, 6, 10), QTime(12, 0)); };
      env.knownUpdate = &update;
      env.openSettings = [this] { hooks.push_back("settings"); };
      env.checkForUpdates = [this] { hooks.push_back("check"); };
      env.openReceiveFolder = [this] { hooks.push_back("folder"); };
      env.startLocalPresence = [this] { hooks.push_back("presence"); };
      if (withSheets) {
        env.openToolSheet = [this](ToolSheet sheet, const bridge::RemoteDeviceModel& d) {
          sheets.push_back({sheet, d.device_id});
          return sheet != ToolSheet::inspector;  // a sheet the program lacks
        };
      }
      env.executePowerAction = [this](QString deviceId, ZVQuickToolKind kind)
          -> QCoro::Task<PeerRpcResult<RemotePowerResponse>> {
        sent.push_back({deviceId, kind});
        const FakeAnswer answer = answers.at(kind);
        co_await fakeHost.sleep(answer.delay);
        co_return answer.result;
      };
      model_ = std::make_unique<DevicePageModel>(svc(), preset, env);
    }
    return *model_;
  }
  std::vector<QString> titles(const std::vector<DeviceCard>& cards) {
    std::vector<QString> out;
    for (const auto& c : cards) out.push_back(c.title);
    return out;
  }
  static bridge::RemoteDeviceModel named(const QString& id, const QString& name, bool online = true) {
    auto d = device(id, online);
    d.device_name = name;
    return d;
  }

  support::Property<std::uint8_t> preset{2};
  support::Property<std::optional<KnownUpdate>> update;
  std::vector<std::string> hooks;
  bool withSheets = false;
  std::vector<std::pair<ToolSheet, QString>> sheets;
  std::map<ZVQuickToolKind, FakeAnswer> answers;
  std::vector<std::pair<QString, ZVQuickToolKind>> sent;
  support::TaskSet fakeHost;

 private:
  std::unique_ptr<DevicePageModel> model_;
};

TEST_F(DevicePageModelTest, CardsFollowTheListTheLinkAndTheAliases) {
  EXPECT_EQ(titles(model().computers().get()), std::vector<QString>{"atelier"}) << "only the own entry";
  EXPECT_FALSE(model().computers().get().front().isOnline) << "signaling is down";
  svc().signaling.isSignalingConnected.set(true);
  EXPECT_TRUE(model().computers().get().front().isOnline);
  EXPECT_EQ(model().ownHost().get().statusText, QStringLiteral("本机在线待命"));

  auto phone = named(kOther, "Pad");
  phone.platform = QStringLiteral("ios");
  svc().directory.devices.set({named(kHost, "Desk"), phone});
  EXPECT_EQ(titles(model().computers().get()), (std::vector<QString>{"atelier", "Desk"}));
  EXPECT_EQ(titles(model().mobiles().get()), std::vector<QString>{"Pad"});
  svc().setAlias(QStringLiteral("书房"), kHost);
  EXPECT_EQ(model().computers().get()[1].title, QStringLiteral("书房")) << "the alias, never the name";
  EXPECT_FALSE(model().ownHost().get().controlled);
  svc().hostSession.activeHostCaller.set(QStringLiteral("Pad"));
  EXPECT_EQ(model().ownHost().get().statusText, QStringLiteral("正在被「Pad」连接"));
  EXPECT_TRUE(model().ownHost().get().controlled) << "the card offers to cut it off";
}

TEST_F(DevicePageModelTest, ConnectDialsWithTheWindowsPresetAndSixtyFramesAndOnlyForAListedDevice) {
  svc().directory.devices.set({named(kHost, "Desk")});
  model().connect(kHost, true);
  EXPECT_TRUE(svc().clientSession.isConnectingRemote.get());
  EXPECT_TRUE(svc().clientSession.activeClientHostId.get() == kHost);
  EXPECT_EQ(svc().clientSession.activeSessionPreset, 2);
  EXPECT_EQ(svc().clientSession.activeSessionFPS, 60);
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get()) << "观看";
  svc().disconnectClient();
  model().connect(QStringLiteral("gone"), false);
  EXPECT_FALSE(svc().clientSession.isConnectingRemote.get()) << "a device no longer listed is not dialled";
}

TEST_F(DevicePageModelTest, ToolsReachTheSheetHookOrSayTheSheetIsNotThereYet) {
  svc().directory.devices.set({named(kHost, "Desk")});
  model().openTool(ToolSheet::fileTransfer, kHost);
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("「文件传输」尚未就绪"));
  model().openTool(ToolSheet::inspector, kHost);
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("「设备详情」尚未就绪"));
}

TEST_F(DevicePageModelTest, ToolsOpenTheirSheetEachTimeForTheSameDevice) {
  withSheets = true;
  svc().directory.devices.set({named(kHost, "Desk")});
  model().openTool(ToolSheet::terminal, kHost);
  model().openTool(ToolSheet::terminal, kHost);
  EXPECT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets.back(), (std::pair{ToolSheet::terminal, kHost}));
  EXPECT_FALSE(model().toastMessage().get());
  model().openTool(ToolSheet::inspector, kHost);  // the hook has no such sheet
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("「设备详情」尚未就绪"));
}

TEST_F(DevicePageModelTest, HeaderItemsFollowTheirSourcesAndReachTheirHooks) {
  svc().signaling.isSignalingConnected.set(true);
  svc().signaling.signalingRttMs.set(23);
  EXPECT_EQ(model().roundTrip().get(), QStringLiteral("23 ms"));
  svc().signaling.isSignalingConnected.set(false);
  EXPECT_FALSE(model().roundTrip().get()) << "a stale round trip is not shown";

  for (int i = 0; i < 60; ++i) svc().inbox.pushNotification(QStringLiteral("n%1").arg(i), QStringLiteral("d"));
  EXPECT_EQ(svc().inbox.notifications.get().size(), 50u) << "50 kept";
  EXPECT_EQ(model().unreadBadge().get(), QStringLiteral("50"));
  EXPECT_EQ(model().notifications().get().size(), 20u) << "20 shown";
  EXPECT_EQ(model().notifications().get().front().title, QStringLiteral("n59")) << "newest first";
  model().markAllNotificationsRead();
  EXPECT_FALSE(model().unreadBadge().get());
  EXPECT_FALSE(model().hasUnread().get());
  model().clearNotifications();
  EXPECT_TRUE(model().notifications().get().empty());

  model().chooseUpdateItem();
  EXPECT_EQ(hooks, (std::vector<std::string>{"settings", "check"})) << "no offer: settings, then a check";
  hooks.clear();
  update.set(KnownUpdate{"1.4", "9"});
  EXPECT_TRUE(model().hasUpdate().get());
  EXPECT_EQ(model().updateItemText().get(), QStringLiteral("发现新版本 v1.4 (9) — 前往更新"));
  model().chooseUpdateItem();
  EXPECT_EQ(hooks, std::vector<std::string>{"settings"}) << "an offer only opens the settings";
  hooks.clear();

  model().showTransferPopover.set(true);
  model().openReceiveFolderFromPopover();
  EXPECT_FALSE(model().showTransferPopover.get());
  model().refreshDevicesAndPreviews();
  EXPECT_EQ(hooks, (std::vector<std::string>{"folder", "presence"}));
  EXPECT_FALSE(model().showsLockItem().get()) << "no client lock given";
}

TEST_F(DevicePageModelTest, PowerIsSentOnlyAfterConfirmationAndTheDialogClosesFirst) {
  svc().directory.devices.set({named(kHost, "Desk")});
  answers[ZVQuickToolKind::shutdown] = {3s, RemotePowerResponse{QStringLiteral("即将关机")}};
  model().requestPowerAction(ZVQuickToolKind::shutdown, kHost);
  EXPECT_EQ(model().powerDialogTitle(), QStringLiteral("关机 · Desk"));
  EXPECT_TRUE(sent.empty()) << "choosing sends nothing";
  model().cancelPendingPowerAction();
  EXPECT_FALSE(model().pendingPowerAction().get());
  EXPECT_TRUE(sent.empty()) << "cancelled";

  model().requestPowerAction(ZVQuickToolKind::shutdown, kHost);
  model().confirmPendingPowerAction();
  EXPECT_FALSE(model().pendingPowerAction().get()) << "gone before the answer";
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front(), (std::pair{kHost, ZVQuickToolKind::shutdown}));
  at(2s);
  EXPECT_FALSE(model().toastMessage().get()) << "a slow host: nothing yet";
  at(3s);
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("即将关机"));
}

TEST_F(DevicePageModelTest, AFailureShowsItsTextAndALateAnswerNeverCoversANewerOne) {
  svc().directory.devices.set({named(kHost, "Desk"), named(kOther, "Lab")});
  answers[ZVQuickToolKind::restart] = {5s, RemotePowerResponse{QStringLiteral("正在重启")}};
  answers[ZVQuickToolKind::lockScreen] = {1s, std::unexpected(ZVPeerRpcError::timeout())};
  model().requestPowerAction(ZVQuickToolKind::restart, kHost);
  model().confirmPendingPowerAction();
  model().requestPowerAction(ZVQuickToolKind::lockScreen, kOther);
  model().confirmPendingPowerAction();
  at(1s);
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("操作失败：远程设备响应超时（对方可能已休眠或离线）"));
  at(5s);
  EXPECT_EQ(model().toastMessage().get(), QStringLiteral("操作失败：远程设备响应超时（对方可能已休眠或离线）"))
      << "the restart's late answer belongs to the earlier request";
}

}  // namespace
}  // namespace zv::app::workbench
