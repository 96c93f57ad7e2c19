// The file-transfer sheet's model on a scripted bridge and scripted dialogs: listings that overlap, a download
// offered to the save dialog and recorded only once saved, one whose sheet closed kept in the received-files
// folder, the bound on downloads at once, uploads checked by size before a byte is read, and the new-folder
// prompt.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"
#include "app/tools_sheets/remote_file_transfer_model.hpp"
#include "app/tools_sheets/remote_files_test_support.hpp"

namespace zv::app::tools_sheets {
namespace {

using namespace testing;
using bridge::ZVPeerRpcError;
using support::testing::settle;

const QString kHome = QStringLiteral("/home/ann");

class RemoteFileTransfer : public ::testing::Test {
 protected:
  RemoteFileTransfer() : model(service, dialogs, downloads, device()) {}
  static bridge::RemoteDeviceModel device() {
    bridge::RemoteDeviceModel d;
    d.device_id = QStringLiteral("mac-1");
    d.device_name = QStringLiteral("书房的电脑");
    return d;
  }
  // The sheet opened on the home folder with a.bin and Docs.
  void openHome() {
    model.start();
    service.lists.back().answer.resolve(
        folder(kHome, {dirItem(kHome, "Docs"), fileItem(kHome, "a.bin", 3)}, QStringLiteral("/home")));
  }
  // Another sheet over the same downloads, opened on the home folder with a.bin, downloading it.
  std::unique_ptr<RemoteFileTransferModel> sheetDownloadingA() {
    auto sheet = std::make_unique<RemoteFileTransferModel>(service, dialogs, downloads, device());
    sheet->start();
    service.lists.back().answer.resolve(folder(kHome, {fileItem(kHome, "a.bin", 3)}));
    sheet->downloadFile(sheet->items.get()[0]);
    return sheet;
  }
  QString localPath(const QString& name) { return QDir(scratch.path()).filePath(name); }
  QString writeLocal(const QString& name, qint64 size) {
    QFile f(localPath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));  // sparse: no real bytes on disk
    return f.fileName();
  }

  QTemporaryDir scratch;
  ScriptedRemoteFiles service;
  ScriptedFileDialogs dialogs;
  RemoteDownloads downloads{service, [this] { return localPath(QStringLiteral("received")); }};
  RemoteFileTransferModel model;
};

TEST_F(RemoteFileTransfer, TheFirstListingShowsTheDefaultFolderAndEnablesWriting) {
  model.start();
  ASSERT_EQ(service.lists.size(), 1u);
  EXPECT_EQ(service.lists[0].what, QStringLiteral("<default>"));
  EXPECT_EQ(model.body.get(), Body::loading);
  EXPECT_FALSE(model.canWrite.get());
  EXPECT_EQ(model.deviceTitle(), QStringLiteral("书房的电脑"));

  service.lists[0].answer.resolve(folder(kHome, {}, std::nullopt, {{QStringLiteral("桌面"), kHome + "/Desktop"}}));
  EXPECT_EQ(model.currentCwd.get(), kHome);
  EXPECT_FALSE(model.isLoading.get());
  EXPECT_EQ(model.body.get(), Body::empty) << "an empty folder is never an empty list";
  EXPECT_TRUE(model.canWrite.get());
  EXPECT_EQ(model.shortcuts.get().size(), 1u);
}

TEST_F(RemoteFileTransfer, OfOverlappingListingsTheNewestWinsAndEndsTheLoading) {
  struct Case {
    const char* what;
    bool newestFirst;
  };
  for (const Case c : {Case{"the older answers late", true}, Case{"the older answers first", false}}) {
    SCOPED_TRACE(c.what);
    service.lists.clear();
    openHome();
    model.loadFolder(kHome + "/Docs");  // a row
    model.loadFolder(QStringLiteral("/home"));  // then the parent button, before the first answered
    auto& older = service.lists[1];
    auto& newer = service.lists[2];
    if (c.newestFirst) {
      newer.answer.resolve(folder(QStringLiteral("/home"), {dirItem("/home", "ann")}));
      EXPECT_FALSE(model.isLoading.get());
      older.answer.resolve(folder(kHome + "/Docs", {}));
    } else {
      older.answer.resolve(folder(kHome + "/Docs", {}));
      EXPECT_TRUE(model.isLoading.get()) << "the newer listing still runs";
      EXPECT_EQ(model.currentCwd.get(), kHome) << "the older answer is not shown";
      newer.answer.resolve(folder(QStringLiteral("/home"), {dirItem("/home", "ann")}));
    }
    EXPECT_EQ(model.currentCwd.get(), QStringLiteral("/home"));
    EXPECT_EQ(model.items.get().size(), 1u);
    EXPECT_FALSE(model.isLoading.get());
  }
}

TEST_F(RemoteFileTransfer, AFailedListingKeepsTheFolderAndAListingEndingDuringADownloadKeepsItBlocked) {
  openHome();
  model.refresh();
  service.lists.back().answer.resolve(std::unexpected(ZVPeerRpcError::timeout()));
  EXPECT_EQ(model.errorMessage.get(), QStringLiteral("远程设备响应超时（对方可能已休眠或离线）"));
  EXPECT_EQ(model.currentCwd.get(), kHome);
  EXPECT_EQ(model.items.get().size(), 2u);

  model.openItem(model.items.get()[1]);  // a.bin
  ASSERT_EQ(service.downloads.size(), 1u);
  EXPECT_FALSE(model.errorMessage.get()) << "a download clears the old error";
  model.loadFolder(QStringLiteral("/home"));  // a shortcut chip stays usable
  service.lists.back().answer.resolve(folder(QStringLiteral("/home"), {fileItem("/home", "b.bin", 1)}));
  EXPECT_TRUE(model.isLoading.get()) << "the download still runs";
  model.openItem(model.items.get()[0]);
  EXPECT_EQ(service.downloads.size(), 1u) << "no second transfer while the first runs";
  EXPECT_EQ(model.banner.get().kind, Banner::Kind::progress);
}

TEST_F(RemoteFileTransfer, ADownloadIsOfferedUnderItsSafeNameAndRecordedOnlyWhenSaved) {
  enum class Save { written, cancelled, failed };
  struct Case {
    const char* what;
    Save save;
    std::optional<QString> status;
    std::optional<QString> error;
    std::size_t records;
  };
  const Case cases[] = {
      {"saved", Save::written, QStringLiteral("已保存：x.bin"), std::nullopt, 1},
      {"cancelled", Save::cancelled, QStringLiteral("下载完成，请选择保存位置"), std::nullopt, 0},
      {"not writable", Save::failed, QStringLiteral("下载完成，请选择保存位置"), QStringLiteral("保存失败："), 0},
  };
  openHome();
  const QByteArray bytes("abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.records.clear();
    model.downloadFile(model.items.get()[1]);
    auto& call = service.downloads.back();
    EXPECT_EQ(call.what, kHome + "/a.bin");
    EXPECT_EQ(call.size, 3);
    EXPECT_EQ(model.banner.get(), (Banner{Banner::Kind::progress, QStringLiteral("正在下载 a.bin..."), 0.02}));
    EXPECT_EQ(percentText(model.banner.get().fraction), QStringLiteral("2%"));
    call.onProgress(0.5);
    EXPECT_EQ(model.banner.get().fraction, 0.02) << "a report is applied by a posted call of its own";
    settle();
    EXPECT_EQ(model.banner.get().fraction, 0.5);
    const auto late = call.onProgress;

    call.answer.resolve(bridge::ZVDownloadedFile{QStringLiteral("../x.bin"), bytes});
    late(0.9);
    settle();
    EXPECT_FALSE(model.transfer.get()) << "a late report brings back no banner";
    EXPECT_FALSE(model.isLoading.get());
    EXPECT_EQ(model.exportedFile(), bytes);
    ASSERT_FALSE(dialogs.saves.empty());
    EXPECT_EQ(dialogs.suggestedNames.back(), QStringLiteral("x.bin"));
    EXPECT_EQ(model.statusMessage.get(), QStringLiteral("下载完成，请选择保存位置"));
    EXPECT_TRUE(service.records.empty()) << "nothing recorded before the save";

    switch (c.save) {
      case Save::written: dialogs.saves.back().resolve(localPath("x.bin")); break;
      case Save::cancelled: dialogs.cancelSave(); break;
      case Save::failed: dialogs.saves.back().resolve(localPath("missing/x.bin")); break;
    }
    EXPECT_EQ(model.statusMessage.get(), c.status);
    EXPECT_EQ(model.errorMessage.get().has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_TRUE(model.errorMessage.get()->startsWith(*c.error)) << model.errorMessage.get()->toStdString();
    }
    ASSERT_EQ(service.records.size(), c.records);
    if (c.records) {
      EXPECT_EQ(service.records[0].fileName, QStringLiteral("../x.bin")) << "the host's name, as reported";
      EXPECT_EQ(service.records[0].size, 3);
      EXPECT_EQ(service.records[0].remotePath, kHome + "/a.bin");
      QFile saved(localPath("x.bin"));
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      EXPECT_EQ(saved.readAll(), bytes);
    }
    model.clearError();
  }
}

TEST_F(RemoteFileTransfer, AFailedDownloadShowsOnlyTheErrorAndOffersNoSave) {
  openHome();
  model.downloadFile(model.items.get()[1]);
  service.downloads.back().answer.resolve(
      std::unexpected(ZVPeerRpcError::remote(QStringLiteral("单次文件传输上限为 50 MB（当前文件 60 MB）"))));
  EXPECT_EQ(model.banner.get(),
            (Banner{Banner::Kind::error, QStringLiteral("单次文件传输上限为 50 MB（当前文件 60 MB）"), 0}));
  EXPECT_FALSE(model.statusMessage.get());
  EXPECT_TRUE(dialogs.saves.empty());
  EXPECT_EQ(model.exportedFileName.get(), QStringLiteral("download.bin"));
}

TEST_F(RemoteFileTransfer, ADownloadWhoseSheetClosedIsKeptInTheReceivedFilesFolderRecordedAndAnnounced) {
  enum class Gone { closed, destroyed, underTheSaveDialog };
  struct Case {
    const char* what;
    Gone gone;
    QString keptAs;  // in the received-files folder
  };
  const Case cases[] = {
      {"the sheet closed while it ran", Gone::closed, QStringLiteral("x.bin")},
      {"the sheet was deleted while it ran; the name is taken", Gone::destroyed, QStringLiteral("x (2).bin")},
      {"the sheet went under its save dialog", Gone::underTheSaveDialog, QStringLiteral("x (3).bin")},
  };
  const QByteArray bytes("abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.records.clear();
    auto sheet = sheetDownloadingA();
    ASSERT_EQ(downloads.running(), 1);
    auto& call = service.downloads.back();
    if (c.gone == Gone::closed) sheet->close();
    if (c.gone == Gone::destroyed) sheet.reset();
    call.answer.resolve(bridge::ZVDownloadedFile{QStringLiteral("../x.bin"), bytes});
    if (c.gone == Gone::underTheSaveDialog) {
      ASSERT_FALSE(dialogs.saves.empty()) << "offered to the save dialog while the sheet was open";
      sheet.reset();
      dialogs.cancelSave();  // the dialog goes with its sheet
    }
    EXPECT_EQ(downloads.running(), 0);
    ASSERT_EQ(service.records.size(), 1u) << "recorded, which announces it";
    EXPECT_EQ(service.records[0].fileName, QStringLiteral("../x.bin"));
    EXPECT_EQ(service.records[0].size, 3);
    QFile kept(localPath(QStringLiteral("received/") + c.keptAs));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
  }
  EXPECT_TRUE(service.notices.empty());
}

TEST_F(RemoteFileTransfer, ADownloadWhoseSheetClosedSaysSoWhenItFailsOrCannotBeKept) {
  struct Case {
    const char* what;
    PeerRpcResult<bridge::ZVDownloadedFile> answer;
    QString notice;
  };
  // A file where the received-files folder should be: nothing can be kept there.
  QFile(writeLocal(QStringLiteral("received"), 0)).close();
  const Case cases[] = {
      {"the download failed", std::unexpected(ZVPeerRpcError::timeout()),
       QStringLiteral("文件下载失败|未能从「书房的电脑」下载 a.bin：远程设备响应超时（对方可能已休眠或离线）")},
      {"the folder cannot be made", bridge::ZVDownloadedFile{QStringLiteral("a.bin"), QByteArray("abc")},
       QStringLiteral("文件下载失败|已从「书房的电脑」下载 a.bin，但未能存入接收文件夹：无法创建文件夹 ") +
           localPath(QStringLiteral("received"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.notices.clear();
    auto sheet = sheetDownloadingA();
    sheet.reset();
    service.downloads.back().answer.resolve(c.answer);
    EXPECT_EQ(service.notices, std::vector<QString>{c.notice});
    EXPECT_TRUE(service.records.empty());
  }
}

TEST_F(RemoteFileTransfer, AtMostFourDownloadsRunAtOnceAndAFifthIsRefusedWithAText) {
  std::vector<std::unique_ptr<RemoteFileTransferModel>> sheets;
  for (int i = 0; i < RemoteDownloads::kMaxRunning + 1; ++i) sheets.push_back(sheetDownloadingA());
  EXPECT_EQ(service.downloads.size(), 4u);
  EXPECT_EQ(sheets.back()->errorMessage.get(), QStringLiteral("已有 4 个文件正在下载，请等其中一个完成后再试"));
  EXPECT_FALSE(sheets.back()->isLoading.get()) << "the refused one blocks nothing";
  sheets.front().reset();  // closing a sheet does not free its place: the download still runs
  sheets.back()->downloadFile(sheets.back()->items.get()[0]);
  EXPECT_EQ(service.downloads.size(), 4u);
  service.downloads[1].answer.resolve(std::unexpected(ZVPeerRpcError::timeout()));
  sheets.back()->downloadFile(sheets.back()->items.get()[0]);
  EXPECT_EQ(service.downloads.size(), 5u) << "a place came free";
}

TEST_F(RemoteFileTransfer, AnUploadIsCheckedBySizeBeforeReadingAndListsTheFolderAfter) {
  struct Case {
    const char* what;
    qint64 size;  // -1: no such file
    bool sent;
    QString error;
  };
  const Case cases[] = {
      {"at the limit", kUploadLimit, true, {}},
      {"a byte over", kUploadLimit + 1, false, QStringLiteral("单次上传文件大小上限为 50 MB")},
      {"empty", 0, true, {}},
      {"missing", -1, false, QStringLiteral("无法读取文件「gone.bin」：")},
  };
  openHome();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = c.size < 0 ? localPath("gone.bin") : writeLocal(QStringLiteral("up.bin"), c.size);
    const std::size_t before = service.uploads.size();
    model.chooseFileToUpload();
    ASSERT_FALSE(dialogs.picks.empty());
    dialogs.picks.back().resolve(path);
    if (!c.sent) {
      EXPECT_EQ(service.uploads.size(), before) << "nothing sent";
      ASSERT_TRUE(model.errorMessage.get());
      EXPECT_TRUE(model.errorMessage.get()->startsWith(c.error)) << model.errorMessage.get()->toStdString();
      EXPECT_FALSE(model.isLoading.get());
      continue;
    }
    ASSERT_EQ(service.uploads.size(), before + 1);
    auto& call = service.uploads.back();
    EXPECT_EQ(call.what, kHome + "|up.bin");
    EXPECT_EQ(call.size, c.size);
    EXPECT_EQ(model.banner.get().text, QStringLiteral("正在上传 up.bin..."));
    const std::size_t lists = service.lists.size();
    call.answer.resolve(peer_rpc::RemoteFSUploadResponse{kHome + "/up_2.bin", c.size});
    EXPECT_EQ(model.statusMessage.get(), QStringLiteral("已上传至电脑：up_2.bin")) << "the host's name";
    ASSERT_EQ(service.lists.size(), lists + 1) << "the folder is listed again";
    EXPECT_TRUE(model.isLoading.get()) << "until the listing after it ends";
    service.lists.back().answer.resolve(folder(kHome, {fileItem(kHome, "up_2.bin", c.size)}));
    EXPECT_FALSE(model.isLoading.get());
    EXPECT_EQ(model.banner.get().kind, Banner::Kind::status) << "a listing keeps the status";
  }
}

TEST_F(RemoteFileTransfer, AFailedUploadIsNotFollowedByAListing) {
  openHome();
  model.importFile(writeLocal(QStringLiteral("up.bin"), 10));
  const std::size_t lists = service.lists.size();
  service.uploads.back().answer.resolve(std::unexpected(ZVPeerRpcError::disconnected()));
  EXPECT_EQ(service.lists.size(), lists);
  EXPECT_EQ(model.banner.get().kind, Banner::Kind::error);
  EXPECT_FALSE(model.statusMessage.get());
  EXPECT_FALSE(model.isLoading.get());
}

TEST_F(RemoteFileTransfer, TheNewFolderPromptTrimsAndClearsItsName) {
  model.askForNewFolder();
  EXPECT_FALSE(model.showNewFolderPrompt.get()) << "no folder listed yet";
  openHome();
  struct Case {
    const char* typed;
    bool confirm;
    const char* created;  // null: nothing asked of the host
  };
  const Case cases[] = {{"   ", true, nullptr}, {"Plans", false, nullptr}, {"  新建 \n", true, "新建"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::size_t before = service.folders.size();
    model.askForNewFolder();
    EXPECT_TRUE(model.showNewFolderPrompt.get());
    model.newFolderName.set(QString::fromUtf8(c.typed));
    c.confirm ? model.confirmNewFolder() : model.cancelNewFolder();
    EXPECT_FALSE(model.showNewFolderPrompt.get());
    EXPECT_TRUE(model.newFolderName.get().isEmpty());
    EXPECT_EQ(service.folders.size(), before + (c.created ? 1 : 0));
    EXPECT_FALSE(model.statusMessage.get());
  }
  EXPECT_EQ(service.folders.back().what, kHome + QString::fromUtf8("|新建"));
  EXPECT_FALSE(model.isLoading.get()) << "a folder creation does not block the sheet";
  service.folders.back().answer.resolve(std::monostate{});
  EXPECT_EQ(model.statusMessage.get(), QString::fromUtf8("已创建文件夹：新建"));
  EXPECT_EQ(service.lists.back().what, kHome);

  model.newFolderName.set(QStringLiteral("x"));
  model.confirmNewFolder();
  const std::size_t lists = service.lists.size();
  service.folders.back().answer.resolve(std::unexpected(ZVPeerRpcError::remote(QStringLiteral("无效的新建文件夹名称"))));
  EXPECT_EQ(model.errorMessage.get(), QStringLiteral("无效的新建文件夹名称"));
  EXPECT_EQ(service.lists.size(), lists);
}

}  // namespace
}  // namespace zv::app::tools_sheets
