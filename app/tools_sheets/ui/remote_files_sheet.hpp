#pragma once
// The file-transfer sheet over a window: the toolbar ("完成", the title, "上传文件"), the header with the
// shortcut chips and the path bar, the one banner, and the list, the loading view or the empty view; the
// new-folder prompt while its model asks for it. It opens with the keyboard in its body. It shows its model and
// hands it every command.
#include <QDialog>

#include "app/tools_sheets/remote_file_transfer_model.hpp"

class QHBoxLayout;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::tools_sheets::ui {

class BannerView;
class ElidedLabel;
class RemoteFileRowDelegate;

class RemoteFilesSheet : public QDialog {
  Q_OBJECT

 public:
  RemoteFilesSheet(RemoteFileTransferModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeToolbar();
  QWidget* makeHeader();
  QWidget* makeBody();
  void showShortcuts();
  void showBody();
  // The keyboard to the list, or to the body while it has no rows.
  void focusBody();
  // What a screen reader says of the body while it has no rows.
  void nameBody();
  void showPrompt(bool shown);

  RemoteFileTransferModel& model_;
  bool started_ = false;
  ui_kit::QXFilledButton* upload_;
  QWidget* chipRow_;
  QHBoxLayout* chips_;
  ui_kit::QXFilledButton* parent_;
  ElidedLabel* folder_;
  ui_kit::QXFilledButton* newFolder_;
  ui_kit::QXFilledButton* refresh_;
  BannerView* banner_;
  QStackedWidget* body_;
  ui_kit::QXLabel* loadingText_;
  QListView* list_;
  RemoteFileRowDelegate* rows_;
  QDialog* prompt_ = nullptr;
};

}  // namespace zv::app::tools_sheets::ui
