#pragma once
// An on/off switch: a capsule track in the tint while on (grey while off) with a white knob at the end it is
// switched to. A click (or Space, or an assistive tool's toggle) reports the value asked for; the owner decides
// what it shows (setOn), so that a switch whose change is refused goes back at once. It is a checkable button, so
// assistive technology reads it as a check box with its state.
#include <QAbstractButton>
#include <QColor>

namespace zv::app::ui_kit {

class QXSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QXSwitch(const QString& accessibleName, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return isChecked(); }
  void setTint(const QColor& tint);  // the track's colour while on; the brand blue unless set
  QSize sizeHint() const override { return {38, 22}; }

 signals:
  void toggledTo(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A click asks; it never flips the state by itself.
  void nextCheckState() override {}

 private:
  QColor tint_;
  bool showing_ = false;  // setOn is changing the state
};

}  // namespace zv::app::ui_kit
