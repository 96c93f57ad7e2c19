#pragma once
// One symbol of the set, drawn in a colour in a square of its size.
#include <QColor>
#include <QString>
#include <QWidget>

namespace zv::app::ui_kit {

class QXSymbolView : public QWidget {
  Q_OBJECT

 public:
  QXSymbolView(const QString& symbol, qreal size, const QColor& colour, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  void setColour(const QColor& colour);
  QString symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  qreal size_;
  QColor colour_;
};

}  // namespace zv::app::ui_kit
