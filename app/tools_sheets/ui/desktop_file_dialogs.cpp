#include "app/tools_sheets/ui/desktop_file_dialogs.hpp"

#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace zv::app::tools_sheets::ui {
namespace {

// Opens dialog and answers with its one selected file. Only the connection holds the promise, so a dialog
// closed otherwise, or gone with its parent, drops it, which answers none.
support::Future<QString> run(QFileDialog* dialog) {
  auto promise = std::make_shared<support::Promise<QString>>();
  auto future = promise->future();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [promise](const QString& path) {
    promise->resolve(path);
  });
  dialog->open();
  return future;
}

}  // namespace

support::Future<QString> DesktopFileDialogs::chooseSavePath(const QString& suggestedName) {
  auto* dialog = new QFileDialog(parent_);
  dialog->setObjectName(QStringLiteral("saveDownloadDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  dialog->selectFile(suggestedName);
  return run(dialog);
}

support::Future<QString> DesktopFileDialogs::chooseFileToUpload() {
  auto* dialog = new QFileDialog(parent_);
  dialog->setObjectName(QStringLiteral("pickUploadDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDirectory(QDir::homePath());
  return run(dialog);
}

}  // namespace zv::app::tools_sheets::ui
