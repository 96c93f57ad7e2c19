#pragma once
// Equal segments in a row on a soft tray, one of them selected (white, bold, in the brand colour, lifted by a faint
// shadow). A tap (or Space, or an assistive tool's toggle) reports its segment, also the one already selected; the
// owner decides what is selected. Assistive technology reads the segments as radio buttons, the selected one
// checked.
#include <vector>

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

namespace zv::app::ui_kit {

class QXSegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit QXSegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

  QAbstractButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }

 signals:
  void segmentActivated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QAbstractButton*> segments_;
  int selected_ = 0;
  bool showing_ = false;  // setSelectedIndex is changing what is checked
};

}  // namespace zv::app::ui_kit
