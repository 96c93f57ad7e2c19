#pragma once
// An on/off switch: a capsule track in the tint while on (grey while off) with a white knob at the end it is
// switched to. A click reports the value asked for; the owner decides what it shows (setOn), so that a switch
// whose change is refused goes back at once.
#include <QAbstractButton>
#include <QColor>

namespace zv::app::ui_kit {

class QXSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QXSwitch(const QString& accessibleName, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  void setTint(const QColor& tint);  // the track's colour while on; the brand blue unless set
  QSize sizeHint() const override { return {38, 22}; }

 signals:
  void toggledTo(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
  QColor tint_;
};

}  // namespace zv::app::ui_kit
