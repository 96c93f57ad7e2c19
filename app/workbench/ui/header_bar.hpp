#pragma once
// The top strip of the main column: the section's title, the link's dot and round trip, the toast, and the
// toolbar capsule with the transfers, notifications and account popovers and the main menu. Each item follows
// its own property, so that a new round trip repaints only its text.
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/popover.hpp"
#include "app/workbench/device_page_model.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

class HeaderBar : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderBar(DevicePageModel& model, QWidget* parent = nullptr);
  QMenu* mainMenu() const { return menu_; }
  // The popover of a flag while it is shown, or null.
  ui_kit::QXPopover* popover(const support::Property<bool>& flag) const;

 private:
  struct Popover {
    support::Property<bool>* flag;
    ui_kit::QXFilledButton* button;
    int width;
    QWidget* (*content)(DevicePageModel&, QWidget*);
    QPointer<ui_kit::QXPopover> open;
  };
  void wirePopover(Popover& p);
  void showPopover(Popover& p, bool shown);
  void rebuildOpenPopovers();
  void fillMenu();

  DevicePageModel& model_;
  std::vector<Popover> popovers_;
  QMenu* menu_;
};

}  // namespace zv::app::workbench::ui
