#pragma once
// A text field on a soft rounded fill: a leading symbol in an 18-wide box, the borderless field, and an optional
// widget at the trailing end (a button of the field's own). The field is named for assistive technology by its
// placeholder. The row draws the focus border while its field has the caret, and only then.
#include <QLineEdit>
#include <QWidget>

namespace zv::app::ui_kit {

class QXFieldRow : public QWidget {
  Q_OBJECT

 public:
  QXFieldRow(const QString& symbol, const QString& placeholder, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  void setPlaceholder(const QString& placeholder);
  void setPasswordMode(bool hidden);
  void setVerticalInset(int inset);
  // Takes widget into the row, after the field.
  void setTrailingWidget(QWidget* widget);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
};

}  // namespace zv::app::ui_kit
