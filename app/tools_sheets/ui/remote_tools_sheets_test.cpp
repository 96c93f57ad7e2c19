// The terminal and device-inspector sheets' widgets over their models on scripted doubles: the keyboard in the
// command field, typing and Return (which never closes the sheet), the blocks of answers and failures, the quick
// commands while a command runs; the form of a computer with its running state, the card of a phone with its
// rename and removal. With ZV_SHEET_SCREENSHOTS set to a folder, the
// states are also saved there as pictures to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"
#include "app/tools_sheets/remote_tools_test_support.hpp"
#include "app/tools_sheets/ui/device_inspector_sheet.hpp"
#include "app/tools_sheets/ui/remote_terminal_sheet.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::tools_sheets::ui {
namespace {

using namespace tools_sheets::testing;
using support::testing::eventually;
using support::testing::settle;

template <class W>
W* child(QWidget& root, const QString& name) {
  auto* w = root.findChild<W*>(name);
  EXPECT_TRUE(w) << name.toStdString();
  return w;
}

// The grey value of a labelled row.
QString rowValue(QWidget& root, const char* row) {
  auto* label = child<QWidget>(root, QLatin1String(row))->findChild<QLabel*>(QStringLiteral("value"));
  return label ? label->text() : QString();
}

void picture(QWidget& sheet, const char* name) {
  const QString dir = qEnvironmentVariable("ZV_SHEET_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  settle();
  sheet.grab().save(QDir(dir).filePath(QLatin1String(name) + QStringLiteral(".png")));
}

bridge::RemoteDeviceModel device(const QString& id, const QString& platform) {
  bridge::RemoteDeviceModel d;
  d.device_id = id;
  d.device_name = QStringLiteral("书房的电脑");
  d.platform = platform;
  d.role = QStringLiteral("host");
  d.online = true;
  d.os_version = QStringLiteral("Debian GNU/Linux 12");
  d.app_version = QStringLiteral("1.4.0 (88)");
  d.hardware_model = QStringLiteral("ThinkPad X1 Carbon");
  d.chip_name = QStringLiteral("Intel Core i7-8850H");
  return d;
}

TEST(RemoteTerminalSheetTest, ReturnRunsTheCommandAndTheAnswerShowsAsABlock) {
  ScriptedRemoteTerminal service;
  RemoteTerminalModel model(service, device("host-1", "linux"));
  RemoteTerminalSheet sheet(model);
  sheet.show();
  settle();
  auto* input = child<QLineEdit>(sheet, "commandInput");
  auto* run = child<QAbstractButton>(sheet, "runButton");
  EXPECT_EQ(input->placeholderText(), QStringLiteral("输入命令后回车执行..."));
  EXPECT_FALSE(run->isEnabled()) << "blank input";
  QTest::keyClicks(input, QStringLiteral("   "));
  EXPECT_FALSE(run->isEnabled());
  input->clear();
  QTest::keyClicks(input, QStringLiteral("pwd; cd /tmp"));
  EXPECT_TRUE(run->isEnabled());
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_EQ(service.commands.size(), 1u);
  EXPECT_TRUE(input->text().isEmpty());
  EXPECT_FALSE(child<QAbstractButton>(sheet, "quickCommand0")->isEnabled()) << "quick commands wait while one runs";
  QTest::keyClicks(input, QStringLiteral("typed"));
  service.commands[0].answer.resolve(termReply("/tmp", "/home/ann\n"));
  settle();
  EXPECT_EQ(child<ui_kit::QXLabel>(sheet, "statusLine")->text(),
            QStringLiteral("已连接「书房的电脑」终端 · 当前目录 /tmp"));
  auto blocks = sheet.findChildren<QWidget*>(QStringLiteral("termBlock"));
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(child<QLabel>(*blocks[0], "blockPrompt")->text(), QStringLiteral("~ %"));
  EXPECT_EQ(child<QLabel>(*blocks[0], "blockStdout")->text(), QStringLiteral("/home/ann\n"));
  EXPECT_FALSE(blocks[0]->findChild<QLabel*>(QStringLiteral("blockExit"))) << "exit code 0 shows no label";
  EXPECT_TRUE(blocks[0]->findChild<QLabel*>(QStringLiteral("blockStdout"))->textInteractionFlags() &
              Qt::TextSelectableByMouse);

  QTest::mouseClick(child<QAbstractButton>(sheet, "quickCommand2"), Qt::LeftButton);
  ASSERT_EQ(service.commands.size(), 2u);
  EXPECT_EQ(service.commands[1].what, QStringLiteral("df -h /|/tmp")) << "the click replaced what was typed";
  service.commands[1].answer.resolve(std::unexpected(bridge::ZVPeerRpcError::remote(QStringLiteral("远程终端未开启"))));
  settle();
  blocks = sheet.findChildren<QWidget*>(QStringLiteral("termBlock"));
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(child<QLabel>(*blocks[1], "blockExit")->text(), QStringLiteral("退出码 -1"));
  EXPECT_EQ(child<QLabel>(*blocks[1], "blockDuration")->text(), QStringLiteral("0ms"));
  EXPECT_EQ(child<QLabel>(*blocks[1], "blockStderr")->text(), QStringLiteral("远程终端未开启"));
  picture(sheet, "terminal-1-history");

  QTest::mouseClick(child<QAbstractButton>(sheet, "clearButton"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(sheet.findChildren<QWidget*>(QStringLiteral("termBlock")).isEmpty());
  EXPECT_EQ(model.currentCwd.get(), QStringLiteral("/tmp")) << "清屏 keeps the folder";
}

TEST(RemoteTerminalSheetTest, TheKeyboardIsInTheCommandFieldAndReturnNeverClosesTheSheet) {
  ScriptedRemoteTerminal service;
  RemoteTerminalModel model(service, device("host-1", "linux"));
  RemoteTerminalSheet sheet(model);
  int closes = 0;
  QObject::connect(&sheet, &QDialog::finished, [&] { ++closes; });
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  auto* input = child<QLineEdit>(sheet, "commandInput");
  ASSERT_EQ(QApplication::focusWidget(), input) << "typing goes to the command field at once";
  const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

  press(Qt::Key_Return);
  EXPECT_TRUE(service.commands.empty()) << "Return on an empty field sends nothing";
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pwd"));
  press(Qt::Key_Return);
  ASSERT_EQ(service.commands.size(), 1u);
  press(Qt::Key_Return);
  EXPECT_EQ(service.commands.size(), 1u) << "one command at a time";
  service.commands[0].answer.resolve(termReply("/home/ann", "/home/ann\n"));
  settle();
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd /tmp"));
  press(Qt::Key_Enter);
  ASSERT_EQ(service.commands.size(), 2u) << "the keypad's Enter runs it too";
  service.commands[1].answer.resolve(termReply("/tmp", ""));
  settle();

  QTest::mouseClick(child<QAbstractButton>(sheet, "quickCommand0"), Qt::LeftButton);
  ASSERT_EQ(service.commands.size(), 3u);
  EXPECT_EQ(QApplication::focusWidget(), input) << "after a quick command the next one is typed";
  press(Qt::Key_Return);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(closes, 0);
}

class DeviceInspectorSheetTest : public ::testing::Test {
 protected:
  std::unique_ptr<DeviceInspectorSheet> open(DeviceInspectorModel& model) {
    auto sheet = std::make_unique<DeviceInspectorSheet>(model);
    QObject::connect(sheet.get(), &QDialog::accepted, [this] { ++closes; });
    sheet->show();
    settle();
    return sheet;
  }
  ScriptedDeviceInspector service;
  int closes = 0;
};

TEST_F(DeviceInspectorSheetTest, AComputerShowsItsDetailsAndItsRunningState) {
  service.devices = {device("pc", "linux")};
  DeviceInspectorModel model(service, service.devices[0]);
  auto sheet = open(model);
  EXPECT_TRUE(child<QWidget>(*sheet, "computerLayout")->isVisible());
  ASSERT_EQ(service.probes.size(), 1u) << "showing the sheet probes";
  EXPECT_TRUE(child<QWidget>(*sheet, "probingRow")->isVisible());
  EXPECT_EQ(rowValue(*sheet, "systemRow"), QStringLiteral("Debian GNU/Linux 12"));
  EXPECT_EQ(rowValue(*sheet, "clientRow"), QStringLiteral("v1.4.0 (88)"));
  EXPECT_EQ(rowValue(*sheet, "onlineRow"), QStringLiteral("在线"));

  peer_rpc::RemoteDiagInfoResponse diag;
  diag.arch = QStringLiteral("x86_64");
  diag.uptime_sec = 90061;
  diag.screen_perm = true;
  service.probes[0].answer.resolve(diag);
  settle();
  EXPECT_FALSE(child<QWidget>(*sheet, "probingRow")->isVisible());
  EXPECT_EQ(rowValue(*sheet, "processorRow"), QStringLiteral("x86_64"));
  EXPECT_EQ(rowValue(*sheet, "screenPermRow"), QStringLiteral("已开启"));
  EXPECT_EQ(rowValue(*sheet, "accessibilityPermRow"), QStringLiteral("未开启"));
  EXPECT_EQ(rowValue(*sheet, "uptimeRow"), QStringLiteral("25 小时 1 分钟"));
  auto* form = child<QWidget>(*sheet, "computerLayout");
  EXPECT_EQ(sheet->height(), form->sizeHint().expandedTo(form->minimumSize()).height())
      << "the sheet keeps to the rows it shows, with no empty half below them";
  EXPECT_GE(sheet->width(), 520);
  picture(*sheet, "inspector-1-computer");

  auto* alias = child<QLineEdit>(*sheet, "aliasInput");
  QTest::keyClicks(alias, QStringLiteral("Study"));
  QTest::keyClick(alias, Qt::Key_Return);
  ASSERT_EQ(service.renames.size(), 1u);
  service.refuseRename(0, "pc");
  settle();
  EXPECT_TRUE(child<QWidget>(*sheet, "formRenameError")->isVisible());
  EXPECT_TRUE(alias->text().isEmpty()) << "the old (no) alias is back";
  picture(*sheet, "inspector-2-rename-refused");
  QTest::mouseClick(child<QAbstractButton>(*sheet, "doneButton"), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
}

TEST_F(DeviceInspectorSheetTest, APhoneIsRenamedAndRemovedOnTheCard) {
  auto phone = device("phone", "ios");
  phone.hardware_model = QStringLiteral("iPhone 15");
  phone.os_version = QStringLiteral("17.5");
  phone.device_name = QStringLiteral("Ann's iPhone");
  service.devices = {phone};
  DeviceInspectorModel model(service, phone);
  auto sheet = open(model);
  EXPECT_TRUE(child<QWidget>(*sheet, "cardLayout")->isVisible());
  EXPECT_EQ(rowValue(*sheet, "cardSystemRow"), QStringLiteral("iOS 17.5"));
  EXPECT_TRUE(child<QWidget>(*sheet, "deleteButton")->isVisible());
  picture(*sheet, "inspector-3-card");

  QTest::mouseClick(child<QAbstractButton>(*sheet, "renameButton"), Qt::LeftButton);
  auto* field = child<QLineEdit>(*sheet, "renameField");
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), QStringLiteral("Ann's iPhone"));
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Work phone"));
  picture(*sheet, "inspector-4-renaming");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(service.renames.size(), 1u);
  EXPECT_EQ(service.renames[0].what, QStringLiteral("phone|Work phone"));
  settle();
  EXPECT_EQ(child<QLabel>(*sheet, "cardName")->text(), QStringLiteral("Work phone"));

  QTest::mouseClick(child<QAbstractButton>(*sheet, "deleteButton"), Qt::LeftButton);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(eventually([&] { return (box = sheet->findChild<QMessageBox*>(QStringLiteral("deleteConfirm"))); }));
  EXPECT_EQ(box->text(), QStringLiteral("删除设备「Work phone」？"));
  QTest::mouseClick(box->findChild<QAbstractButton*>(QStringLiteral("confirmDeleteButton")), Qt::LeftButton);
  ASSERT_EQ(service.deletions.size(), 1u);
  settle();
  EXPECT_FALSE(child<QWidget>(*sheet, "deleteButton")->isEnabled());
  EXPECT_FALSE(child<QWidget>(*sheet, "cardDoneButton")->isEnabled());
  service.deletions[0].answer.resolve(std::unexpected(
      std::variant<account::ServerRefusal, account::AppError>(account::ServerRefusal{403, "删除设备失败 (HTTP 403)"})));
  settle();
  EXPECT_TRUE(child<QWidget>(*sheet, "deleteButton")->isEnabled());
  EXPECT_EQ(child<QLabel>(*sheet, "cardError")->text(), QStringLiteral("删除设备失败 (HTTP 403)"));
  picture(*sheet, "inspector-5-removal-failed");
  EXPECT_EQ(closes, 0);
}

TEST_F(DeviceInspectorSheetTest, ThisMachinesCardHasNoRemoval) {
  auto mine = device(service.localId, "android");
  mine.app_version.reset();
  mine.hardware_model.reset();
  service.hardware.hardwareModel = QStringLiteral("Pixel 8");
  DeviceInspectorModel model(service, mine);
  auto sheet = open(model);
  EXPECT_FALSE(child<QWidget>(*sheet, "deleteButton")->isVisible());
  EXPECT_EQ(rowValue(*sheet, "cardModelRow"), QStringLiteral("Pixel 8"));
  EXPECT_EQ(rowValue(*sheet, "cardClientRow"), QStringLiteral("v1.4.0 (88)"));
  EXPECT_TRUE(service.probes.empty());
}

}  // namespace
}  // namespace zv::app::tools_sheets::ui
