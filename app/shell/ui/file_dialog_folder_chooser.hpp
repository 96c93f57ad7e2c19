#pragma once
// The desktop's folder picker: a modal file dialog over the window that asked, showing folders only.
#include "app/platform/folder_chooser/folder_chooser.hpp"

namespace zv::app::shell {

class FileDialogFolderChooser final : public platform::FolderChooser {
 public:
  std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
};

}  // namespace zv::app::shell
