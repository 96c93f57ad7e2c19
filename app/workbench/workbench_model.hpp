#pragma once
// The main window's model: which screen it shows, the permission state that the gate and the probes keep, the
// client's settings for its next session, this machine's presence started when the window is shown signed in,
// and the reactions to sign-in, session, activation and wake. Main thread.
//
// The permissions are probed only while the window is shown and signed in: every 0.6 s while anything is missing
// or the gate is not passed, every 1.8 s once everything is granted.
#include <cstdint>
#include <functional>

#include <QObject>

#include "app/bridge/core_service.hpp"
#include "app/client_lock/lock_screen_model.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/workbench/device_page_model.hpp"
#include "app/workbench/permission_gate_model.hpp"
#include "app/workbench/screen_selection.hpp"
#include "app/workbench/sign_in_model.hpp"

namespace zv::app::workbench {

// What the model uses besides the core service.
struct WorkbenchEnvironment {
  account::AccountActions* accountActions = nullptr;
  platform::PermissionProbe* permissions = nullptr;
  // The host preferences it follows: the default stream preset and the client lock.
  const support::Property<std::uint8_t>* defaultStreamPreset = nullptr;
  const support::Property<bool>* isClientLocked = nullptr;
  // The client lock and the system check its screen unlocks with; without them the lock screen has no model.
  client_lock::ClientLock* clientLock = nullptr;
  platform::SystemAuthenticator* systemAuth = nullptr;
  // What the permission gate's buttons reach.
  PermissionGateEnvironment permissionGate;
  // This machine's description at the moment of a call.
  std::function<bridge::SavedPresenceSpec()> describeDevice;
  // Saves the description and starts presence (account::startPresence unless a test replaces it).
  std::function<void(bridge::ZVCoreService&, const bridge::SavedPresenceSpec&)> startPresence;
  // What the device page reaches; its description of this machine and its presence start are the window's.
  DevicePageEnvironment devicePage;
};

class WorkbenchModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPermissionPollInterval{600};
  // Every third tick once everything is granted.
  static constexpr int kSteadyPollEvery = 3;

  WorkbenchModel(bridge::ZVCoreService& core, WorkbenchEnvironment environment, QObject* parent = nullptr);
  ~WorkbenchModel() override;

  const support::Property<Screen>& screen() const { return screen_; }
  const support::Property<PermissionState>& permissions() const { return permissions_; }
  SignInModel& signIn() { return signIn_; }
  // The lock screen's model, or null when the window was made without the lock.
  client_lock::LockScreenModel* lockScreen() { return lockScreen_.get(); }
  PermissionGateModel& permissionGate() { return *permissionGate_; }
  DevicePageModel& devicePage() { return *devicePage_; }
  bridge::ZVCoreService& core() { return core_; }
  // The signed-in account as the gate names it: the trimmed display name, else the e-mail.
  QString permissionGateAccountTitle() const;

  // The client's settings for the next and the current session.
  support::Property<std::uint8_t> qualityPreset{1};
  support::Property<bool> fpsMouseCaptured{false};
  support::Property<bool> remotePrivacyEnabled{false};
  support::Property<bool> isSessionMuted{true};
  support::Property<bool> isHudCollapsed{false};
  support::Property<bool> isMacVoiceBarOpen{false};

  // What the program could not do for the user and the window says above its screen until dismissed (a
  // keychain that keeps nothing, an address nothing could open); a newer notice replaces the one shown.
  const support::Property<std::optional<QString>>& notice() const { return notice_; }
  void showNotice(QString text) { notice_.set(std::move(text)); }
  void dismissNotice() { notice_.set(std::nullopt); }

  // The window came on screen, or went away (the probes stop while it is hidden).
  void handleAppear();
  void handleDisappear();
  void handleAppDidBecomeActive();
  void handleSystemDidWake();
  // The permission gate's completion: passes the gate when both permissions hold, then starts presence.
  void completePermissionGate();
  void refreshPermissionState();
  void startLocalPresence();
  void logout() { core_.logout(); }

  // For the tests: the number of probe ticks counted while everything was granted.
  std::int64_t steadyPermissionPollTick() const { return steadyPollTick_; }

 private:
  bool signedIn() const { return !core_.jwtToken().get().isEmpty(); }
  void recomputeScreen();
  void handlePermissionPollTick();
  static QCoro::Task<> runPermissionPoll(support::TaskGuard<WorkbenchModel> self);

  bridge::ZVCoreService& core_;
  WorkbenchEnvironment env_;
  SignInModel signIn_;
  support::Property<Screen> screen_{Screen::signIn};
  support::Property<PermissionState> permissions_;
  support::Property<std::optional<QString>> notice_;
  std::int64_t steadyPollTick_ = 0;
  bool shown_ = false;
  support::TaskSet tasks_;
  support::TaskHandle pollTask_;
  std::unique_ptr<client_lock::LockScreenModel> lockScreen_;
  std::unique_ptr<PermissionGateModel> permissionGate_;
  std::unique_ptr<DevicePageModel> devicePage_;
};

}  // namespace zv::app::workbench
