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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Surface surface_;
  PaintCache cache_;
};

}  // namespace zv::app::ui_kit
