#pragma once
// The choosers of the file-transfer sheet: where to save a downloaded file and which local file to upload. The
// widget half gives the desktop's dialogs; tests script the answers. Main thread.
#include <QString>

#include "app/support/one_shot.hpp"

namespace zv::app::tools_sheets {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The path the user chose to save under, suggestedName offered; none when cancelled.
  virtual support::Future<QString> chooseSavePath(const QString& suggestedName) = 0;
  // The local file the user picked; none when cancelled.
  virtual support::Future<QString> chooseFileToUpload() = 0;
};

}  // namespace zv::app::tools_sheets
