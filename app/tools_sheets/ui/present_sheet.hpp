#pragma once
// How every remote-tool sheet is shown: window-modal over its parent, owning the parts it was made over (its
// model and handles), all deleted when it closes.
#include <QDialog>

namespace zv::app::tools_sheets::ui {

inline QDialog* presentSheet(QDialog* sheet, QObject* parts) {
  parts->setParent(sheet);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
  return sheet;
}

}  // namespace zv::app::tools_sheets::ui
