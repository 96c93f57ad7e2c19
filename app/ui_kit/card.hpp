#pragma once
// A container drawn as a surface (fill, outline, corners, shadow) behind its children.
#include <QWidget>

#include "app/ui_kit/painting.hpp"

namespace zv::app::ui_kit {

class QXCard : public QWidget {
  Q_OBJECT

 public:
  explicit QXCard(Surface surface, QWidget* parent = nullptr);
  void setSurface(Surface surface);
  // Cards of one look that name the same key share one picture per size (in the process's pixmap cache), so that
  // a long list of equal cards blurs its shadow once; a card with a key of its own draws its picture itself.
  void sharePicture(QString key);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Surface surface_;
  PaintCache cache_;
  QString sharedKey_;
};

}  // namespace zv::app::ui_kit
