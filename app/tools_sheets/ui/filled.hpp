#pragma once
// A widget on a flat fill: the sheets' bars and bands.
#include <QPainter>
#include <QWidget>

namespace zv::app::tools_sheets::ui {

class Filled : public QWidget {
 public:
  Filled(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}
  void setFill(const QColor& fill) {
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_); }

 private:
  QColor fill_;
};

}  // namespace zv::app::tools_sheets::ui
