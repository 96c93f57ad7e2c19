#include "app/workbench/permission_gate_model.hpp"

#include "app/workbench/workbench_model.hpp"

namespace zv::app::workbench {

PermissionGateModel::PermissionGateModel(WorkbenchModel& workbench, PermissionGateEnvironment environment,
                                         QObject* parent)
    : QObject(parent), workbench_(workbench), env_(std::move(environment)) {
  const PermissionState p = workbench_.permissions().get();
  lastScreen_ = p.hasScreenPermission;
  lastInput_ = p.hasInputPermission;
  workbench_.permissions().observe(this, [this](const PermissionState& state) {
    permissionsChanged(state.hasScreenPermission, state.hasInputPermission);
  });
  workbench_.screen().observe(this, [this](const Screen& screen) {
    if (screen == Screen::permissionGate) enterGate();
  });
  const auto again = [this](const auto&) { recompute(); };
  workbench_.core().preferences.displayName.observe(this, again);
  workbench_.core().preferences.email.observe(this, again);
  if (workbench_.screen().get() == Screen::permissionGate) {
    enterGate();
  } else {
    recompute();
  }
}

void PermissionGateModel::enterGate() {
  hasRequestedAx_ = false;
  hasRequestedScreen_ = false;
  showDragToAddScreenTip_ = false;
  didScheduleAutoAdvance_ = false;
  recompute();
  if (lastScreen_ && lastInput_) scheduleAutoAdvance();
}

void PermissionGateModel::permissionsChanged(bool screen, bool input) {
  const bool wasBoth = lastScreen_ && lastInput_;
  const bool grantedAsked = (input && !lastInput_ && hasRequestedAx_) || (screen && !lastScreen_ && hasRequestedScreen_);
  lastScreen_ = screen;
  lastInput_ = input;
  recompute();
  if (workbench_.screen().get() != Screen::permissionGate) return;
  if (grantedAsked && env_.bringAppToFront) env_.bringAppToFront();
  const bool both = screen && input;
  if (both && !wasBoth) scheduleAutoAdvance();
  if (!both && wasBoth) didScheduleAutoAdvance_ = false;
}

void PermissionGateModel::scheduleAutoAdvance() {
  if (didScheduleAutoAdvance_) return;
  didScheduleAutoAdvance_ = true;
  // Never cancelled: the workbench's completion looks at its own flags when it fires.
  tasks_.spawn(this, &PermissionGateModel::runAutoAdvance);
}

QCoro::Task<> PermissionGateModel::runAutoAdvance(support::TaskGuard<PermissionGateModel> self) {
  co_await self.sleep(kAutoAdvanceDelay);
  if (!self) co_return;
  self->workbench_.completePermissionGate();
}

void PermissionGateModel::recompute() {
  view_.set(gateView({lastScreen_, lastInput_, workbench_.permissionGateAccountTitle(), hasRequestedAx_,
                      hasRequestedScreen_, showDragToAddScreenTip_,
                      !env_.probe || env_.probe->displayReachable(), env_.route}));
}

void PermissionGateModel::requestAccessibility() {
  hasRequestedAx_ = true;
  recompute();
  if (env_.requests) env_.requests->hasInputControl(true);
  workbench_.refreshPermissionState();
}

void PermissionGateModel::requestScreenRecording() {
  hasRequestedScreen_ = true;
  recompute();
  if (env_.requests && env_.probe && !env_.probe->screenCaptureGranted()) env_.requests->requestScreenCapture();
  workbench_.refreshPermissionState();
}

void PermissionGateModel::repairAccessibility() { tasks_.spawn(this, &PermissionGateModel::runRepair); }

QCoro::Task<> PermissionGateModel::runRepair(support::TaskGuard<PermissionGateModel> self) {
  if (self->env_.requests) {
    platform::PermissionRequests* requests = self->env_.requests;
    co_await requests->resetGrants();
    if (!self) co_return;
  }
  self->workbench_.refreshPermissionState();
}

void PermissionGateModel::relaunchApp() {
  if (env_.relauncher) env_.relauncher->relaunch();
}

void PermissionGateModel::showDragToAddTip() {
  showDragToAddScreenTip_ = true;
  recompute();
  if (env_.requests) env_.requests->revealApplication();
}

void PermissionGateModel::logout() { workbench_.logout(); }

}  // namespace zv::app::workbench
