// The file-transfer sheet's widgets over its model on the scripted bridge: what shows before and after the first
// listing, one of loading, error and empty at a time, where the keyboard is, a click on a row, the banners and
// the new-folder prompt. With ZV_SHEET_SCREENSHOTS set to a folder,
// the states are also saved there as pictures to look at.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"
#include "app/tools_sheets/remote_files_test_support.hpp"
#include "app/tools_sheets/ui/remote_files_sheet.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::tools_sheets::ui {
namespace {

using namespace tools_sheets::testing;
using support::testing::eventually;
using support::testing::settle;

const QString kHome = QStringLiteral("/home/ann");

class RemoteFilesSheetTest : public ::testing::Test {
 protected:
  RemoteFilesSheetTest() : model(service, dialogs, downloads, device()), sheet(model) {
    sheet.show();
    settle();
  }
  static bridge::RemoteDeviceModel device() {
    bridge::RemoteDeviceModel d;
    d.device_id = QStringLiteral("mac-1");
    d.device_name = QStringLiteral("书房的电脑");
    return d;
  }
  template <class W>
  W* child(const char* name) {
    auto* w = sheet.findChild<W*>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  QString bannerText() { return child<ui_kit::QXLabel>("bannerText")->text(); }
  void listHome() {
    service.lists.back().answer.resolve(folder(
        kHome,
        {dirItem(kHome, "Documents"), fileItem(kHome, "IMG_2041.JPG", 2480000), fileItem(kHome, "backup.tar.gz", 73400000),
         fileItem(kHome, "会议纪要.pdf", 381000), fileItem(kHome, "Makefile", 912), fileItem(kHome, "demo.mov", 9100000)},
        QStringLiteral("/home"),
        {{QStringLiteral("接收目录"), kHome + "/Downloads/ZVRemote"}, {QStringLiteral("桌面"), kHome + "/Desktop"},
         {QStringLiteral("主目录"), kHome}}));
    settle();
  }
  // Saves a picture of the sheet when asked to.
  void picture(const char* name) {
    const QString dir = qEnvironmentVariable("ZV_SHEET_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    settle();
    sheet.grab().save(QDir(dir).filePath(QLatin1String(name) + QStringLiteral(".png")));
    // A prompt is a window of its own.
    if (auto* prompt = sheet.findChild<QDialog*>(QStringLiteral("newFolderPrompt"))) {
      prompt->grab().save(QDir(dir).filePath(QLatin1String(name) + QStringLiteral("-prompt.png")));
    }
  }

  ScriptedRemoteFiles service;
  ScriptedFileDialogs dialogs;
  QTemporaryDir received;
  RemoteDownloads downloads{service, [this] { return received.path(); }};
  RemoteFileTransferModel model;
  RemoteFilesSheet sheet;
};

TEST_F(RemoteFilesSheetTest, BeforeTheFirstListingOnlyReadingShowsAndWritingIsOff) {
  ASSERT_EQ(service.lists.size(), 1u) << "showing the sheet lists the default folder";
  EXPECT_EQ(child<QWidget>("folderText")->accessibleName(), QStringLiteral("正在读取电脑文件夹..."));
  EXPECT_EQ(child<ui_kit::QXLabel>("loadingText")->text(), QStringLiteral("正在读取「书房的电脑」文件列表..."));
  EXPECT_EQ(child<QStackedWidget>("sheetBody")->currentIndex(), 0);
  EXPECT_FALSE(child<QAbstractButton>("uploadButton")->isEnabled());
  EXPECT_FALSE(child<QAbstractButton>("newFolderButton")->isEnabled());
  EXPECT_FALSE(child<QAbstractButton>("refreshButton")->isEnabled());
  EXPECT_FALSE(child<QWidget>("parentButton")->isVisible());
  EXPECT_FALSE(child<QWidget>("shortcutRow")->isVisible());
  EXPECT_EQ(child<QAbstractButton>("newFolderButton")->accessibleName(), QStringLiteral("新建文件夹"));
  picture("1-loading");
}

TEST_F(RemoteFilesSheetTest, AListingShowsRowsChipsAndAClickDownloads) {
  listHome();
  EXPECT_EQ(child<QWidget>("folderText")->accessibleName(), QStringLiteral("~"));
  EXPECT_TRUE(child<QWidget>("parentButton")->isVisible());
  EXPECT_TRUE(child<QWidget>("shortcutRow")->isVisible());
  EXPECT_EQ(sheet.findChildren<QAbstractButton*>(QStringLiteral("shortcutChip")).size(), 3);
  auto* list = child<QListView>("fileList");
  EXPECT_EQ(child<QStackedWidget>("sheetBody")->currentWidget(), list);
  ASSERT_EQ(list->model()->rowCount(), 6);
  EXPECT_TRUE(child<QAbstractButton>("uploadButton")->isEnabled());
  model.statusMessage.set(QStringLiteral("已上传至电脑：notes_2.txt"));
  picture("2-list-with-status");

  const QRect second = list->visualRect(list->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_EQ(service.downloads.size(), 1u);
  EXPECT_EQ(service.downloads[0].what, kHome + "/IMG_2041.JPG");
  EXPECT_EQ(bannerText(), QStringLiteral("正在下载 IMG_2041.JPG..."));
  EXPECT_EQ(child<QLabel>("bannerPercent")->text(), QStringLiteral("2%"));
  EXPECT_FALSE(child<QAbstractButton>("uploadButton")->isEnabled());
  service.downloads[0].onProgress(0.465);
  settle();
  EXPECT_EQ(child<QLabel>("bannerPercent")->text(), QStringLiteral("47%"));
  picture("3-downloading");

  service.downloads[0].answer.resolve(std::unexpected(bridge::ZVPeerRpcError::timeout()));
  settle();
  EXPECT_EQ(bannerText(), QStringLiteral("远程设备响应超时（对方可能已休眠或离线）"));
  picture("4-error");
  QTest::mouseClick(child<QAbstractButton>("dismissErrorButton"), Qt::LeftButton);
  EXPECT_FALSE(child<QWidget>("banner")->isVisible());
}

TEST_F(RemoteFilesSheetTest, AScreenReaderFindsAFilesDownloadButtonByItsNameAndPressesIt) {
  listHome();
  const QString press = QAccessibleActionInterface::pressAction();
  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(child<QListView>("fileList"));
  ASSERT_EQ(rows->childCount(), 6);
  QAccessibleInterface* folder = rows->child(0);
  EXPECT_EQ(folder->text(QAccessible::Name), QStringLiteral("Documents"));
  EXPECT_EQ(folder->childCount(), 0) << "a folder has no download";
  QAccessibleInterface* photo = rows->child(1);
  EXPECT_EQ(photo->text(QAccessible::Name), QStringLiteral("IMG_2041.JPG"));
  ASSERT_EQ(photo->childCount(), 1);
  QAccessibleInterface* download = photo->child(0);
  EXPECT_EQ(download->role(), QAccessible::Button);
  EXPECT_EQ(download->text(QAccessible::Name), QStringLiteral("下载"));
  EXPECT_EQ(download->text(QAccessible::Description), QStringLiteral("IMG_2041.JPG"));
  EXPECT_TRUE(photo->rect().contains(download->rect())) << "where the row draws it";

  ASSERT_NE(download->actionInterface(), nullptr);
  download->actionInterface()->doAction(press);
  ASSERT_EQ(service.downloads.size(), 1u);
  EXPECT_EQ(service.downloads[0].what, kHome + "/IMG_2041.JPG");
  EXPECT_TRUE(rows->child(2)->child(0)->state().disabled) << "off while a transfer runs, as drawn";
  service.downloads[0].answer.resolve(std::unexpected(bridge::ZVPeerRpcError::timeout()));
  settle();
  EXPECT_FALSE(rows->child(2)->child(0)->state().disabled);

  folder->actionInterface()->doAction(press);
  ASSERT_EQ(service.lists.size(), 2u) << "pressing a folder's row opens it, as a click does";
  EXPECT_EQ(service.lists.back().what, kHome + "/Documents");
}

TEST_F(RemoteFilesSheetTest, AnEmptyFolderShowsTheEmptyView) {
  service.lists.back().answer.resolve(folder(kHome + "/Downloads/ZVRemote", {}, kHome));
  settle();
  EXPECT_EQ(child<QStackedWidget>("sheetBody")->currentWidget(), child<QWidget>("emptyFolder"));
  picture("5-empty");
}

TEST_F(RemoteFilesSheetTest, ARefusedFirstListingShowsOnlyTheErrorAndTheKeyboardFollowsTheBodyToTheList) {
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  auto* body = child<QStackedWidget>("sheetBody");
  EXPECT_EQ(QApplication::focusWidget(), body) << "the sheet opens with the keyboard in its body";
  EXPECT_EQ(body->accessibleName(), QStringLiteral("正在读取「书房的电脑」文件列表..."));

  const QString refusal = QStringLiteral("被控端未授权此设备使用远程工具");
  service.lists.back().answer.resolve(std::unexpected(bridge::ZVPeerRpcError::remote(refusal)));
  settle();
  // The one thing that shows is the refusal: no reading text, no loading view, no empty folder.
  EXPECT_EQ(bannerText(), refusal);
  EXPECT_EQ(child<QWidget>("folderText")->accessibleName(), QString());
  EXPECT_EQ(body->currentWidget(), child<QWidget>("blankBody"));
  EXPECT_FALSE(child<QWidget>("emptyFolder")->isVisible());
  EXPECT_FALSE(child<ui_kit::QXLabel>("loadingText")->isVisible());
  EXPECT_EQ(body->accessibleName(), refusal);
  EXPECT_EQ(QApplication::focusWidget(), body);
  picture("7-refused");

  QTest::mouseClick(child<QAbstractButton>("refreshButton"), Qt::LeftButton);
  ASSERT_EQ(service.lists.size(), 2u);
  EXPECT_EQ(service.lists.back().what, QStringLiteral("<default>")) << "still no folder to name";
  EXPECT_EQ(body->currentIndex(), 0);
  EXPECT_EQ(child<QWidget>("folderText")->accessibleName(), QStringLiteral("正在读取电脑文件夹..."));
  body->setFocus();
  listHome();
  EXPECT_FALSE(child<QWidget>("banner")->isVisible()) << "a new listing clears the error";
  EXPECT_EQ(QApplication::focusWidget(), child<QListView>("fileList")) << "the rows have the keyboard";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  ASSERT_EQ(child<QListView>("fileList")->currentIndex().row(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(service.downloads.size(), 1u) << "Return on a file row downloads it";
  EXPECT_TRUE(sheet.isVisible()) << "and the sheet stays";
}

TEST_F(RemoteFilesSheetTest, AnErrorOverAnEmptyFolderHidesTheEmptyViewUntilItIsDismissed) {
  service.lists.back().answer.resolve(folder(kHome + "/Downloads/ZVRemote", {}, kHome));
  settle();
  model.loadFolder(kHome + "/private");
  service.lists.back().answer.resolve(std::unexpected(bridge::ZVPeerRpcError::remote(QStringLiteral("没有权限"))));
  settle();
  EXPECT_EQ(bannerText(), QStringLiteral("没有权限"));
  EXPECT_EQ(child<QStackedWidget>("sheetBody")->currentWidget(), child<QWidget>("blankBody"));
  QTest::mouseClick(child<QAbstractButton>("dismissErrorButton"), Qt::LeftButton);
  EXPECT_EQ(child<QStackedWidget>("sheetBody")->currentWidget(), child<QWidget>("emptyFolder"));
}

TEST_F(RemoteFilesSheetTest, TheNewFolderPromptCreatesWithTheTrimmedName) {
  listHome();
  QTest::mouseClick(child<QAbstractButton>("newFolderButton"), Qt::LeftButton);
  QLineEdit* edit = nullptr;
  ASSERT_TRUE(eventually([&] { return (edit = sheet.findChild<QLineEdit*>(QStringLiteral("newFolderName"))); }));
  EXPECT_EQ(edit->placeholderText(), QStringLiteral("文件夹名称"));
  QTest::keyClicks(edit, QStringLiteral("  Plans "));
  picture("6-new-folder");
  QTest::mouseClick(sheet.findChild<QAbstractButton*>(QStringLiteral("createFolderButton")), Qt::LeftButton);
  ASSERT_EQ(service.folders.size(), 1u);
  EXPECT_EQ(service.folders[0].what, kHome + "|Plans");
  EXPECT_TRUE(eventually([&] { return !sheet.findChild<QLineEdit*>(QStringLiteral("newFolderName")); }));
  EXPECT_TRUE(model.newFolderName.get().isEmpty());
}

}  // namespace
}  // namespace zv::app::tools_sheets::ui
