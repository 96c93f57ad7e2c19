#pragma once
// A small panel that opens below a button, its arrow pointing at the button's centre, and closes when the user
// clicks elsewhere or presses Escape: white, rounded, with a faint outline, a fixed content width and
// the padding inside. Its content is a column the owner fills.
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

namespace zv::app::ui_kit {

class QXPopover : public QWidget {
  Q_OBJECT

 public:
  QXPopover(int contentWidth, int padding, int spacing, QWidget* parent);
  QVBoxLayout* content() const { return content_; }
  // Opens below anchor (or moves there when open).
  void openBelow(QWidget* anchor);

 signals:
  // Closed, by the owner or by a click elsewhere.
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPainterPath shape() const;
  QVBoxLayout* content_;
  qreal arrowX_ = 0;
};

}  // namespace zv::app::ui_kit
