#pragma once
// This machine as a host, on the dark card at the top of the device list: its name, the status capsule with the
// live dot, the receive-folder button and the allow-remote-control switch.
#include "app/ui_kit/card.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/pulse_dot.hpp"
#include "app/ui_kit/switch.hpp"
#include "app/workbench/device_page_model.hpp"

namespace zv::app::workbench::ui {

class OwnHostCard : public ui_kit::QXCard {
  Q_OBJECT

 public:
  explicit OwnHostCard(DevicePageModel& model, QWidget* parent = nullptr);

 private:
  void showState(const OwnHostCardState& state);

  ui_kit::QXElidingLabel* name_;
  ui_kit::QXLivePulseDot* dot_;
  ui_kit::QXElidingLabel* status_;
  QWidget* stop_;
  ui_kit::QXSwitch* allow_;
};

}  // namespace zv::app::workbench::ui
