#pragma once
// The "全部设备" section's scrolling page: the own-host card, the tip banner, the server error row, the computers
// and, when there are any, the mobiles, 20 apart with 28 around them.
#include <QScrollArea>

#include "app/workbench/device_page_model.hpp"

namespace zv::app::workbench::ui {

class DeviceSectionView;

class DeviceListView : public QScrollArea {
  Q_OBJECT

 public:
  explicit DeviceListView(DevicePageModel& model, QWidget* parent = nullptr);
  DeviceSectionView* computers() const { return computers_; }
  DeviceSectionView* mobiles() const { return mobiles_; }

 protected:
  // What scrolls into view, or shows once the viewport grows, gets its cards.
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void revealCards();

  DeviceSectionView* computers_;
  DeviceSectionView* mobiles_;
};

}  // namespace zv::app::workbench::ui
