#pragma once
// The permission gate's model: its own flags (which permissions were asked for through it, the drag-to-add tip,
// whether an advance is pending), the view they make with the window's permission state, the buttons' actions,
// bringing the application to the front when a permission asked for here turns granted, and the advance to the
// workbench 0.75 s after both are granted. The flags start over each time the window switches to the gate.
// Main thread.
#include <chrono>
#include <functional>

#include <QObject>

#include "app/platform/permissions/permission_requests.hpp"
#include "app/platform/relaunch/relauncher.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/workbench/permission_gate_rules.hpp"

namespace zv::app::workbench {

class WorkbenchModel;

struct PermissionGateEnvironment {
  platform::PermissionRequests* requests = nullptr;
  platform::PermissionProbe* probe = nullptr;
  platform::Relauncher* relauncher = nullptr;
  std::function<void()> bringAppToFront;
  // The road this desktop's screen and input take and what it grants (a Wayland session's); empty on X.
  QString route;
};

class PermissionGateModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kAutoAdvanceDelay{750};

  PermissionGateModel(WorkbenchModel& workbench, PermissionGateEnvironment environment, QObject* parent = nullptr);

  const support::Property<GateView>& view() const { return view_; }
  bool didScheduleAutoAdvance() const { return didScheduleAutoAdvance_; }

  void requestAccessibility();
  void requestScreenRecording();
  void repairAccessibility();
  void relaunchApp();
  void showDragToAddTip();
  void logout();

 private:
  void enterGate();
  void permissionsChanged(bool screen, bool input);
  void scheduleAutoAdvance();
  void recompute();
  static QCoro::Task<> runAutoAdvance(support::TaskGuard<PermissionGateModel> self);
  static QCoro::Task<> runRepair(support::TaskGuard<PermissionGateModel> self);

  WorkbenchModel& workbench_;
  PermissionGateEnvironment env_;
  bool hasRequestedAx_ = false;
  bool hasRequestedScreen_ = false;
  bool showDragToAddScreenTip_ = false;
  bool didScheduleAutoAdvance_ = false;
  bool lastScreen_ = false;
  bool lastInput_ = false;
  support::Property<GateView> view_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::workbench
