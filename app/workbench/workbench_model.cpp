#include "app/workbench/workbench_model.hpp"

#include "app/account/presence_loop.hpp"

namespace zv::app::workbench {

WorkbenchModel::WorkbenchModel(bridge::ZVCoreService& core, WorkbenchEnvironment environment, QObject* parent)
    : QObject(parent),
      core_(core),
      env_(std::move(environment)),
      signIn_(core, *env_.accountActions, env_.describeDevice) {
  if (!env_.startPresence) env_.startPresence = &account::startPresence;
  // A machine that already has both permissions never sees the gate.
  const bool screenGranted = env_.permissions->screenCaptureGranted();
  const bool inputGranted = env_.permissions->inputControlGranted();
  permissions_.set({screenGranted, inputGranted, screenGranted && inputGranted});
  qualityPreset.set(env_.defaultStreamPreset->get());

  const auto again = [this](const auto&) { recomputeScreen(); };
  core_.clientSession.isRemoteDesktopPresented.observe(this, again);
  core_.clientSession.activeClientSessionId.observe(this, again);
  env_.isClientLocked->observe(this, again);
  permissions_.observe(this, again);
  core_.jwtToken().observe(this, [this](const QString& token) {
    recomputeScreen();
    if (token.isEmpty()) return;
    // A user who already granted both skips the gate.
    refreshPermissionState();
    const PermissionState p = permissions_.get();
    if (p.hasScreenPermission && p.hasInputPermission) permissions_.set(afterGateCompletion(p));
  });
  env_.defaultStreamPreset->observe(this, [this](const std::uint8_t& preset) { qualityPreset.set(preset); });
  // A token restored after the window came up starts presence as one found at its appearance does.
  core_.signIn.storedSecretsRestored.observe(this, [this](const bool& restored) {
    if (restored && shown_ && signedIn() && !core_.signaling.isSignalingConnected.get()) startLocalPresence();
  });
  core_.clientSession.activeClientSessionId.observe(this, [this](const std::optional<QString>& id) {
    if (!id) fpsMouseCaptured.set(false);
  });
  core_.clientSession.isRemoteDesktopPresented.observe(this, [this](const bool& shown) {
    if (shown) return;
    fpsMouseCaptured.set(false);
    remotePrivacyEnabled.set(false);
  });
  // The lock covers a session: it gives the pointer back.
  env_.isClientLocked->observe(this, [this](const bool& locked) {
    if (locked) fpsMouseCaptured.set(false);
  });
  recomputeScreen();
  if (env_.clientLock && env_.systemAuth) {
    lockScreen_ = std::make_unique<client_lock::LockScreenModel>(*env_.clientLock, *env_.systemAuth);
  }
  permissionGate_ = std::make_unique<PermissionGateModel>(*this, env_.permissionGate);
  DevicePageEnvironment page = env_.devicePage;
  page.describeDevice = env_.describeDevice;
  page.startLocalPresence = [this] { startLocalPresence(); };
  devicePage_ = std::make_unique<DevicePageModel>(core_, qualityPreset, std::move(page));
}

WorkbenchModel::~WorkbenchModel() = default;

QString WorkbenchModel::permissionGateAccountTitle() const {
  const QString name = core_.preferences.displayName.get().trimmed();
  return name.isEmpty() ? core_.preferences.email.get() : name;
}

void WorkbenchModel::recomputeScreen() {
  const PermissionState p = permissions_.get();
  const bool sessionShown = core_.clientSession.isRemoteDesktopPresented.get() ||
                            core_.clientSession.activeClientSessionId.get().has_value();
  screen_.set(selectScreen({sessionShown, signedIn(), env_.isClientLocked->get(), p.hasScreenPermission,
                            p.hasInputPermission, p.gateCompleted}));
}

void WorkbenchModel::handleAppear() {
  shown_ = true;
  qualityPreset.set(env_.defaultStreamPreset->get());
  refreshPermissionState();
  if (signedIn() && !core_.signaling.isSignalingConnected.get()) startLocalPresence();
  if (pollTask_.isFinished()) pollTask_ = tasks_.spawn(this, &WorkbenchModel::runPermissionPoll);
}

void WorkbenchModel::handleDisappear() {
  shown_ = false;
  support::cancelAndClear(pollTask_);
}

void WorkbenchModel::handleAppDidBecomeActive() {
  refreshPermissionState();
  if (!signedIn()) return;
  if (core_.signaling.isSignalingConnected.get()) {
    core_.ensureSignalingAlive();
  } else {
    startLocalPresence();
  }
}

void WorkbenchModel::handleSystemDidWake() {
  if (signedIn()) core_.ensureSignalingAlive();
}

void WorkbenchModel::completePermissionGate() {
  const PermissionState before = permissions_.get();
  if (!before.hasScreenPermission || !before.hasInputPermission) return;
  permissions_.set(afterGateCompletion(before));
  if (signedIn() && !core_.signaling.isSignalingConnected.get()) startLocalPresence();
}

void WorkbenchModel::refreshPermissionState() {
  const bool screenGranted = env_.permissions->screenCaptureGranted();
  const bool inputGranted = env_.permissions->inputControlGranted();
  permissions_.set(afterProbe(permissions_.get(), screenGranted, inputGranted));
}

void WorkbenchModel::startLocalPresence() { env_.startPresence(core_, env_.describeDevice()); }

void WorkbenchModel::handlePermissionPollTick() {
  if (!signedIn()) return;
  const PermissionState p = permissions_.get();
  if (p.hasScreenPermission && p.hasInputPermission && p.gateCompleted) {
    if (++steadyPollTick_ % kSteadyPollEvery == 0) refreshPermissionState();
    return;
  }
  refreshPermissionState();
}

QCoro::Task<> WorkbenchModel::runPermissionPoll(support::TaskGuard<WorkbenchModel> self) {
  while (self) {
    co_await self.sleep(kPermissionPollInterval);
    if (!self) co_return;
    self->handlePermissionPollTick();
  }
}

}  // namespace zv::app::workbench
