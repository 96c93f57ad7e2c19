#include "app/shell/ui/file_dialog_folder_chooser.hpp"

#include <QApplication>
#include <QFileDialog>

namespace zv::app::shell {

std::optional<QString> FileDialogFolderChooser::chooseFolder(const QString& title, const QString& start) {
  // Over the window the user is in (the settings window), so that the dialog stays in front of it.
  const QString picked = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, start,
                                                           QFileDialog::ShowDirsOnly);
  if (picked.isEmpty()) return std::nullopt;
  return picked;
}

}  // namespace zv::app::shell
