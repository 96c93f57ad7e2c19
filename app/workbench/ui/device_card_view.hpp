#pragma once
// One device's card: the platform badge, the title with its tag (本机, 离线 or the green 在线), the hardware line,
// the tool row for another online host (进入桌面, 观看, file transfer, terminal, the power menu) and the details
// button on every card. setCard changes only what differs.
#include <QHBoxLayout>
#include <QWidget>

#include "app/ui_kit/card.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/platform_badge_view.hpp"
#include "app/workbench/device_page_model.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

class DeviceCardView : public ui_kit::QXCard {
  Q_OBJECT

 public:
  DeviceCardView(DevicePageModel& model, const DeviceCard& card, QWidget* parent = nullptr);
  void setCard(const DeviceCard& card);
  const DeviceCard& card() const { return card_; }
  QWidget* toolRow() const { return tools_; }

 private:
  void showTag();
  void openPowerMenu();

  DevicePageModel& model_;
  DeviceCard card_;
  ui_kit::QXPlatformBadgeView* badge_;
  ui_kit::QXElidingLabel* title_;
  QWidget* onlineTag_;
  FilledLabel* tag_;
  ui_kit::QXElidingLabel* caption_;
  QWidget* tools_;
  ui_kit::QXFilledButton* power_;
};

}  // namespace zv::app::workbench::ui
