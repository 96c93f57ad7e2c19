// The device inspector's model on a scripted bridge and account: the current record followed, the alias of a
// computer, the rename of a phone (and its refusal), the removal, and probes that overlap.
#include <gtest/gtest.h>

#include "app/tools_sheets/device_inspector_model.hpp"
#include "app/tools_sheets/remote_tools_test_support.hpp"

namespace zv::app::tools_sheets {
namespace {

using namespace testing;
using bridge::ZVPeerRpcError;

bridge::RemoteDeviceModel device(const QString& id, const QString& platform, bool online = true) {
  bridge::RemoteDeviceModel d;
  d.device_id = id;
  d.device_name = QStringLiteral("Old name");
  d.platform = platform;
  d.role = QStringLiteral("host");
  d.online = online;
  return d;
}

peer_rpc::RemoteDiagInfoResponse diag(const QString& arch, std::int64_t uptime) {
  peer_rpc::RemoteDiagInfoResponse r;
  r.arch = arch;
  r.uptime_sec = uptime;
  r.screen_perm = true;
  return r;
}

class DeviceInspector : public ::testing::Test {
 protected:
  std::unique_ptr<DeviceInspectorModel> open(const bridge::RemoteDeviceModel& d) {
    auto model = std::make_unique<DeviceInspectorModel>(service, d);
    QObject::connect(model.get(), &DeviceInspectorModel::closeRequested, [this] { ++closes; });
    model->appear();
    return model;
  }
  ScriptedDeviceInspector service;
  int closes = 0;
};

TEST_F(DeviceInspector, AnOnlineComputerIsProbedAndTheNewestProbeWins) {
  service.devices = {device("pc", "linux")};
  auto model = open(service.devices[0]);
  ASSERT_EQ(service.probes.size(), 1u);
  EXPECT_EQ(model->probeRows(), ProbeRows::progress);
  service.probes[0].answer.resolve(std::unexpected(ZVPeerRpcError::timeout()));
  EXPECT_EQ(model->probeRows(), ProbeRows::error);
  EXPECT_EQ(model->probeError.get(), QStringLiteral("远程设备响应超时（对方可能已休眠或离线）"));

  model->probeDiagnostics();
  model->probeDiagnostics();
  service.probes[2].answer.resolve(diag("x86_64", 90061));
  EXPECT_EQ(model->probeRows(), ProbeRows::reply);
  service.probes[1].answer.resolve(diag("late", 1));
  EXPECT_EQ(model->remoteDiag.get()->arch, QStringLiteral("x86_64")) << "a late answer does not overwrite";
  EXPECT_FALSE(model->isProbing.get());

  model->probeDiagnostics();
  service.probes[3].answer.resolve(std::unexpected(ZVPeerRpcError::disconnected()));
  EXPECT_EQ(model->probeRows(), ProbeRows::reply) << "a failed refresh keeps the earlier reply";
}

TEST_F(DeviceInspector, OfflineClientsAndThisMachineAreNotProbed) {
  auto offline = device("a", "macos", false);
  auto client = device("b", "macos");
  client.role = QStringLiteral("CLIENT");
  for (const auto& d : {offline, client, device(service.localId, "linux")}) {
    auto model = open(d);
    EXPECT_FALSE(model->showsRunningState()) << d.device_id.toStdString();
  }
  EXPECT_TRUE(service.probes.empty());
}

TEST_F(DeviceInspector, TheAliasOfAComputer) {
  service.devices = {device("pc", "macos", false)};
  service.aliases["pc"] = "Desk";
  auto model = open(service.devices[0]);
  EXPECT_EQ(model->aliasInput.get(), QStringLiteral("Desk"));
  EXPECT_EQ(model->shownName.get(), QStringLiteral("Desk"));

  model->aliasInput.set("   ");
  model->saveAlias();
  EXPECT_TRUE(service.renames.empty()) << "a blank alias only removes the local one";
  EXPECT_EQ(model->shownName.get(), QStringLiteral("Old name"));

  model->aliasInput.set(" Study ");
  model->finish();
  model->finish();
  ASSERT_EQ(service.renames.size(), 2u) << "完成 renames again, even unchanged";
  EXPECT_EQ(service.renames[0].what, QStringLiteral("pc|Study"));
  EXPECT_EQ(closes, 2);
}

TEST_F(DeviceInspector, ARefusedRenameBringsTheOldNameBackAndSaysSo) {
  service.devices = {device("phone", "ios")};
  auto model = open(service.devices[0]);
  model->beginMobileRename();
  model->mobileRenameDraft.set("  ");
  model->commitMobileRename();
  EXPECT_TRUE(service.renames.empty());
  EXPECT_EQ(model->mobileRenameDraft.get(), QStringLiteral("Old name"));

  model->beginMobileRename();
  model->mobileRenameDraft.set("New");
  model->commitMobileRename();
  EXPECT_EQ(model->shownName.get(), QStringLiteral("New")) << "shown at once";
  service.refuseRename(0, "phone");
  EXPECT_EQ(model->shownName.get(), QStringLiteral("Old name"));
  EXPECT_EQ(model->mobileRenameDraft.get(), QStringLiteral("Old name"));
  ASSERT_TRUE(model->renameError.get());
  EXPECT_TRUE(model->renameError.get()->startsWith(QStringLiteral("重命名失败："))) << model->renameError.get()->toStdString();

  model->beginMobileRename();
  model->mobileRenameDraft.set("Newer");
  model->finish();
  EXPECT_EQ(service.renames.size(), 2u) << "完成 commits the edit, then closes";
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(model->renameError.get()) << "a new rename clears the old message";
}

TEST_F(DeviceInspector, RemovalFailsThenSucceedsAndIsRefusedForThisMachine) {
  auto mine = open(device(service.localId, "android"));
  mine->askToDelete();
  EXPECT_FALSE(mine->showDeleteConfirm.get()) << "this machine cannot be removed here";
  auto computer = open(device("pc", "windows", false));
  computer->askToDelete();
  EXPECT_FALSE(computer->showDeleteConfirm.get()) << "the form has no removal";

  // A device no longer listed keeps the record it was opened with.
  auto model = open(device("tab", "android"));
  model->askToDelete();
  ASSERT_TRUE(model->showDeleteConfirm.get());
  model->confirmDelete();
  EXPECT_TRUE(model->isDeleting.get());
  ASSERT_EQ(service.deletions.size(), 1u);
  EXPECT_EQ(service.deletions[0].what, QStringLiteral("tab"));
  service.deletions[0].answer.resolve(
      std::unexpected(std::variant<account::ServerRefusal, account::AppError>(account::ServerRefusal{403, "删除设备失败 (HTTP 403)"})));
  EXPECT_FALSE(model->isDeleting.get());
  EXPECT_EQ(model->actionError.get(), QStringLiteral("删除设备失败 (HTTP 403)"));
  EXPECT_EQ(closes, 0);

  model->askToDelete();
  model->confirmDelete();
  EXPECT_FALSE(model->actionError.get());
  service.deletions[1].answer.resolve({});
  EXPECT_EQ(closes, 1);
}

TEST_F(DeviceInspector, TheRecordFollowsTheDeviceList) {
  service.devices = {device("pc", "linux", false)};
  auto model = open(service.devices[0]);
  EXPECT_FALSE(model->showsRunningState());
  service.devices[0].online = true;
  service.devices[0].app_version = QStringLiteral("2.0");
  service.changed();
  EXPECT_TRUE(model->showsRunningState());
  EXPECT_EQ(model->clientVersion(), QStringLiteral("v2.0"));
}

}  // namespace
}  // namespace zv::app::tools_sheets
