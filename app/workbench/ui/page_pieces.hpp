#pragma once
// Small pieces the device page's widgets share: a symbol-only button, a text button in one of the card's styles,
// a separator line, a grey of a white level, and a text on a rounded fill.
#include <QColor>
#include <QFont>
#include <QWidget>

#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::workbench::ui {

// Grey g at opacity 1.
QColor grey(double g);
// A symbol alone, without chrome; named for assistive technology by its help text.
ui_kit::QXFilledButton* symbolButton(const QString& symbol, qreal size, const QColor& colour, const QString& help,
                                     const QString& objectName, QWidget* parent);
enum class ButtonStyle { prominent, bordered, borderless };
ui_kit::QXFilledButton* textButton(const QString& text, ButtonStyle style, const QString& objectName,
                                   QWidget* parent);
// A line of black at opacity, 1 thick, across (horizontal) or down (vertical).
QWidget* separatorLine(Qt::Orientation orientation, double opacity, QWidget* parent);

// Plain text on a rounded fill.
class FilledLabel : public ui_kit::QXLabel {
  Q_OBJECT

 public:
  FilledLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour, const QColor& fill,
              qreal radius, QMargins insets, QWidget* parent);
  void setFill(const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  qreal radius_;
};

}  // namespace zv::app::workbench::ui
