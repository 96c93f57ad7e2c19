#pragma once
// A full-width row that folds something open below it: a symbol, a title, and a chevron that points up while
// open and down while folded.
#include <QAbstractButton>

namespace zv::app::ui_kit {

class QXToggleRow : public QAbstractButton {
  Q_OBJECT

 public:
  QXToggleRow(const QString& symbol, const QString& text, QWidget* parent = nullptr);

  void setExpanded(bool expanded);
  bool isExpanded() const { return expanded_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool expanded_ = false;
};

}  // namespace zv::app::ui_kit
