#pragma once
// The terminal sheet over a window: the toolbar ("完成", the title, "清屏"), the quick-command bar, the history of
// commands with their answers under the status line, and the input row, which has the keyboard. It shows its
// model and hands it every command.
#include <QDialog>

#include "app/tools_sheets/remote_terminal_model.hpp"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::tools_sheets::ui {

class RemoteTerminalSheet : public QDialog {
  Q_OBJECT

 public:
  RemoteTerminalSheet(RemoteTerminalModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeToolbar();
  QWidget* makeQuickBar();
  QWidget* makeHistory();
  QWidget* makeInputRow();
  void showHistory(const std::vector<TermBlock>& blocks);
  void showRunning(bool running);

  RemoteTerminalModel& model_;
  std::vector<ui_kit::QXFilledButton*> quick_;
  QScrollArea* scroll_;
  QVBoxLayout* blocks_;
  ui_kit::QXLabel* status_;
  std::size_t shownBlocks_ = 0;
  QLineEdit* input_;
  ui_kit::QXFilledButton* run_;
};

}  // namespace zv::app::tools_sheets::ui
