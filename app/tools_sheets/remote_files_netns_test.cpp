// The file-transfer sheet's model end to end: a host service whose controller serves a scratch home with the
// real file tool, and a client service, each with its node in a network namespace of its own, signed in to the
// development server in a middle one. The sheet opens on the host's receive folder, goes home by its shortcut,
// downloads a 40 MB file and saves it (compared byte for byte, recorded only then), uploads the saved copy back
// into the receive folder and makes a folder there; a second download whose sheet closes before it ends lands in
// the client's own received-files folder, recorded and announced.
#include <algorithm>
#include <memory>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/bridge/transfer_checks.hpp"
#include "app/host/file_tools_lab_test_support.hpp"
#include "app/tools_sheets/remote_file_transfer_model.hpp"
#include "app/tools_sheets/remote_files_test_support.hpp"

namespace zv::app::tools_sheets {
namespace {

using bridge::testing::sha256;
using support::testing::eventually;

constexpr qsizetype kFileBytes = 40 * 1000 * 1000;

class RemoteFilesNetns : public host::testing::FileToolsLab {
 protected:
  ~RemoteFilesNetns() override {
    model_.reset();
    downloads_.reset();
  }
  // Waits until nothing runs and no transfer shows.
  bool idle() {
    return eventually([&] { return !model_->isLoading.get() && !model_->transfer.get(); }, std::chrono::minutes(5));
  }
  const peer_rpc::RemoteFSItem* item(const QString& name) {
    const auto& list = model_->items.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.name == name; });
    return it == list.end() ? nullptr : &*it;
  }

  std::unique_ptr<RemoteFilesService> service_;
  testing::ScriptedFileDialogs dialogs_;
  QTemporaryDir received_;  // this device's received-files folder
  std::unique_ptr<RemoteDownloads> downloads_;
  std::unique_ptr<RemoteFileTransferModel> model_;
};

TEST_F(RemoteFilesNetns, BrowsesDownloadsAndSavesUploadsBackAndMakesAFolder) {
  startServices("书房的电脑");
  ASSERT_FALSE(HasFatalFailure());
  QTemporaryDir scratch;
  const QByteArray file = patterned(kFileBytes);
  const auto hostRecord = serveScratchHome(scratch, file);
  ASSERT_TRUE(hostRecord);

  service_ = coreRemoteFiles(*client_->service);
  downloads_ = std::make_unique<RemoteDownloads>(*service_, [this] { return received_.path(); });
  model_ = std::make_unique<RemoteFileTransferModel>(*service_, dialogs_, *downloads_, *hostRecord);
  model_->start();
  ASSERT_TRUE(idle());
  ASSERT_FALSE(model_->errorMessage.get()) << model_->errorMessage.get()->toStdString();
  EXPECT_EQ(model_->currentCwd.get(), receive) << "the host's default folder";
  EXPECT_EQ(model_->body.get(), Body::empty);

  // Home by its shortcut.
  const auto& shortcuts = model_->shortcuts.get();
  const auto homeChip = std::find_if(shortcuts.begin(), shortcuts.end(), [&](const auto& s) { return s.path == home; });
  ASSERT_NE(homeChip, shortcuts.end());
  model_->loadFolder(homeChip->path);
  ASSERT_TRUE(idle());
  const auto* big = item("big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size_bytes, kFileBytes);

  // Download, watched as the banner shows it, and saved.
  std::vector<double> shown;
  model_->transfer.observe(model_.get(), [&](const std::optional<TransferProgress>& t) {
    if (t) shown.push_back(t->fraction);
  });
  model_->openItem(*big);
  ASSERT_TRUE(eventually([&] { return !dialogs_.saves.empty(); }, std::chrono::minutes(5))) << client_->logText();
  EXPECT_EQ(dialogs_.suggestedNames.back(), QStringLiteral("big.bin"));
  ASSERT_GT(shown.size(), 10u) << "the banner rose chunk by chunk";
  EXPECT_EQ(shown.front(), 0.02) << "shown at once, before the first chunk";
  EXPECT_TRUE(std::is_sorted(shown.begin() + 1, shown.end()));
  EXPECT_TRUE(client_->service->inbox.transferRecords.get().empty()) << "not recorded before it is saved";
  QTemporaryDir local;
  const QString saved = local.filePath("big.bin");
  dialogs_.saves.back().resolve(saved);
  EXPECT_EQ(model_->statusMessage.get(), QStringLiteral("已保存：big.bin"));
  EXPECT_EQ(sha256(contents(saved)), sha256(file));
  ASSERT_EQ(client_->service->inbox.transferRecords.get().size(), 1u);
  EXPECT_EQ(client_->service->inbox.notifications.get().front().title, QStringLiteral("文件下载完成"));

  // Back into the receive folder, in chunks from the saved file.
  model_->loadFolder(receive);
  ASSERT_TRUE(idle());
  model_->importFile(saved);
  ASSERT_TRUE(idle()) << client_->logText();
  ASSERT_FALSE(model_->errorMessage.get()) << model_->errorMessage.get()->toStdString();
  EXPECT_EQ(model_->statusMessage.get(), QStringLiteral("已上传至电脑：big.bin"));
  EXPECT_EQ(sha256(contents(receive + "/big.bin")), sha256(file));
  ASSERT_TRUE(item("big.bin")) << "listed again after the upload";

  // A new folder, listed too.
  model_->askForNewFolder();
  model_->newFolderName.set(QStringLiteral(" 照片 "));
  model_->confirmNewFolder();
  ASSERT_TRUE(eventually([&] { return item(QStringLiteral("照片")) != nullptr; })) << client_->logText();
  EXPECT_EQ(model_->statusMessage.get(), QStringLiteral("已创建文件夹：照片"));
  EXPECT_TRUE(QFileInfo(receive + "/照片").isDir());
  EXPECT_TRUE(item(QStringLiteral("照片"))->is_dir);

  // Downloaded again, and the sheet closes before the file is in: it lands in this device's received files.
  const auto& records = client_->service->inbox.transferRecords;
  const std::size_t before = records.get().size();
  model_->openItem(*item("big.bin"));
  model_.reset();
  ASSERT_TRUE(eventually([&] { return records.get().size() == before + 1; }, std::chrono::minutes(5)))
      << client_->logText();
  EXPECT_FALSE(records.get().front().isUpload);
  EXPECT_EQ(records.get().front().fileName, QStringLiteral("big.bin"));
  EXPECT_EQ(client_->service->inbox.notifications.get().front().title, QStringLiteral("文件下载完成"));
  EXPECT_EQ(sha256(contents(received_.filePath("big.bin"))), sha256(file));
  EXPECT_EQ(downloads_->running(), 0);
}

}  // namespace
}  // namespace zv::app::tools_sheets
