#pragma once
// Asks the user for a folder: the desktop's folder picker, started at a folder, with a title. Main thread; the
// call returns once the user chose or cancelled.
#include <optional>

#include <QString>

namespace zv::app::platform {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // The chosen folder's absolute path, or none when the user cancelled.
  virtual std::optional<QString> chooseFolder(const QString& title, const QString& start) = 0;
};

}  // namespace zv::app::platform
