#pragma once
// The permission gate: the dark brand panel with the three steps, and the white panel with the heading, the two
// permission cards (badge or button, and the hints with their recovery buttons), the status line and the
// sign-out button. Everything it shows comes from the gate's view; every button calls the gate's model.
#include <QWidget>

#include "app/workbench/permission_gate_model.hpp"

namespace zv::app::ui_kit {
class QXCapsuleButton;
class QXCard;
class QXFilledButton;
class QXLabel;
class QXSymbolView;
}  // namespace zv::app::ui_kit

namespace zv::app::workbench::ui {

class GateBrandPanel;
class PermissionCard;

class PermissionGatePage : public QWidget {
  Q_OBJECT

 public:
  explicit PermissionGatePage(PermissionGateModel& model, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showView(const GateView& view);

  PermissionGateModel& model_;
  GateBrandPanel* brand_;
  QWidget* side_;
  ui_kit::QXLabel* heading_;
  ui_kit::QXLabel* subheading_;
  ui_kit::QXLabel* note_;
  ui_kit::QXLabel* route_;
  ui_kit::QXCard* cards_;
  PermissionCard* accessibility_;
  PermissionCard* screen_;
  ui_kit::QXSymbolView* statusSymbol_;
  ui_kit::QXFilledButton* spinner_;
  ui_kit::QXLabel* status_;
  ui_kit::QXCapsuleButton* signOut_;
};

}  // namespace zv::app::workbench::ui
