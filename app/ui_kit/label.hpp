#pragma once
// Text in the kit's font, size and colour, always as plain text: names and messages from the server or a peer
// are never read as markup.
#include <QColor>
#include <QFont>
#include <QLabel>

namespace zv::app::ui_kit {

class QXLabel : public QLabel {
  Q_OBJECT

 public:
  QXLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour,
          QWidget* parent = nullptr);

  void setColour(const QColor& colour);
};

}  // namespace zv::app::ui_kit
