#pragma once
// One line of plain text cut short with an ellipsis at its end when it does not fit; never read as markup (names
// from the server or a peer). Assistive technology reads it as a label named by the whole text.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace zv::app::ui_kit {

class QXElidingLabel : public QWidget {
  Q_OBJECT

 public:
  QXElidingLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour,
                 QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setColour(const QColor& colour);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor colour_;
};

}  // namespace zv::app::ui_kit
