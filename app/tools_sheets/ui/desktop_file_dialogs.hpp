#pragma once
// The sheet's choosers as the desktop's file dialogs, window-modal over the sheet: saving offers the Downloads
// folder and the suggested name, and asks before replacing a file; picking takes one existing file.
#include <QPointer>
#include <QWidget>

#include "app/tools_sheets/file_dialogs.hpp"

namespace zv::app::tools_sheets::ui {

class DesktopFileDialogs final : public FileDialogs {
 public:
  void setParentWidget(QWidget* parent) { parent_ = parent; }
  support::Future<QString> chooseSavePath(const QString& suggestedName) override;
  support::Future<QString> chooseFileToUpload() override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace zv::app::tools_sheets::ui
