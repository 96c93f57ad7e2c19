#pragma once
// A screen that the window's rule can select but that this version does not draw yet: it names itself, so that
// the user knows where the window is.
#include <QWidget>

#include "app/workbench/screen_selection.hpp"

namespace zv::app::workbench::ui {

class PendingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PendingScreen(Screen screen, QWidget* parent = nullptr);
};

}  // namespace zv::app::workbench::ui
