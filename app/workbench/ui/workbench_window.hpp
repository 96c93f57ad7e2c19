#pragma once
// The main window: one screen at a time, the one the model's screen rule picks, swapped on every change of it.
// Its appearance starts what the model does while shown (presence, the permission probes), and its hiding
// stops the probes. A notice of the model's shows above the screens, with a button that dismisses it. What
// closing it means is the application's to decide (it watches the window's close). It opens at the opening size
// and keeps its minimum within the free area of the screen it is on.
#include <map>

#include <QStackedWidget>
#include <QWidget>

#include "app/workbench/workbench_model.hpp"

namespace zv::app::ui_kit {
class QXMessageRow;
}

namespace zv::app::workbench::ui {

class WorkbenchWindow : public QWidget {
  Q_OBJECT

 public:
  explicit WorkbenchWindow(WorkbenchModel& model, QWidget* parent = nullptr);

  // The page that shows screen (for tests and for the screens' own issues to replace).
  QWidget* page(Screen screen) const;
  // Puts page (which the window takes) in place of the screen's page so far.
  void replacePage(Screen screen, QWidget* page);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showScreen(Screen screen);
  // The free area of the window's screen less its frame; empty without a screen.
  QSize availableRoom() const;
  void fitMinimumToScreen();

  void showNotice(const std::optional<QString>& notice);

  WorkbenchModel& model_;
  QWidget* noticeBar_;
  ui_kit::QXMessageRow* noticeText_;
  QStackedWidget* stack_;
  std::map<Screen, QWidget*> pages_;
  bool followsScreen_ = false;
};

}  // namespace zv::app::workbench::ui
