#pragma once
// The application's logo: the brand artwork filling a rounded square (corner 0.235 of its size), a faint white
// outline, and a soft shadow below. The widget leaves room around the square for the shadow.
#include <QWidget>

namespace zv::app::ui_kit {

class QXBrandLogoView : public QWidget {
  Q_OBJECT

 public:
  explicit QXBrandLogoView(qreal size = 54, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF square() const;

  qreal size_;
};

}  // namespace zv::app::ui_kit
