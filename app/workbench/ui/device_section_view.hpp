#pragma once
// One group of the device list: its header (chevron, title, count; a press folds or unfolds it) and its cards in
// list order. The cards follow a keyed list model, so that a changed device repaints only its own card and a new,
// moved or removed one touches only its place; they are made as they come into view.
#include <QWidget>

#include "app/support/list_model.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/workbench/device_page_model.hpp"
#include "app/workbench/ui/device_card_column.hpp"
#include "app/workbench/ui/device_card_view.hpp"

namespace zv::app::workbench::ui {

class DeviceSectionView : public QWidget {
  Q_OBJECT

 public:
  DeviceSectionView(DevicePageModel& model, const QString& title, const support::Property<std::vector<DeviceCard>>& cards,
                    support::Property<bool>& expanded, QWidget* parent = nullptr);
  // The card of deviceId, or null (no such device, or its card not made yet).
  DeviceCardView* card(const QString& deviceId) const;
  // The devices in the group, made into cards or not.
  int cardCount() const { return list_.rowCount(); }
  // Makes the cards that came into view (the list scrolled or was resized).
  void revealCards() { cards_->revealCards(); }

 protected:
  void moveEvent(QMoveEvent* event) override;

 private:
  void showCount();

  DevicePageModel& model_;
  support::ListModel<DeviceCard, QString> list_;
  support::Property<bool>& expanded_;
  QWidget* header_;
  ui_kit::QXSymbolView* chevron_;
  ui_kit::QXLabel* count_;
  DeviceCardColumn* cards_;
};

}  // namespace zv::app::workbench::ui
