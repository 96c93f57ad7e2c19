#include "app/settings/security_rows.hpp"

#include "app/settings/settings_texts.hpp"

namespace zv::app::settings {

std::vector<HostPolicyRow> hostPolicyRows(bool privacyShieldAvailable) {
  const HostPolicyRow privacy = privacyShieldAvailable
                                    ? HostPolicyRow{HostPolicy::autoPrivacyScreen, texts::privacyScreenTitle(),
                                                    texts::privacyScreenCaption()}
                                    : HostPolicyRow{HostPolicy::autoPrivacyScreen, texts::privacyScreenTitle(),
                                                    texts::privacyScreenUnavailableCaption(), false};
  return {
      {HostPolicy::allowHostControl, texts::allowHostControlTitle(), texts::allowHostControlCaption()},
      {HostPolicy::restrictFileTransfer, texts::restrictFsTitle(), texts::restrictFsCaption()},
      {HostPolicy::allowRemoteTerminal, texts::allowTerminalTitle(), texts::allowTerminalCaption()},
      privacy,
      {HostPolicy::autoLockOnDisconnect, texts::autoLockTitle(), texts::autoLockCaption()},
  };
}

LockSwitchEffect lockSwitchEffect(bool on, bool hasPassword) {
  return on && !hasPassword ? LockSwitchEffect::openSetPasswordSheet : LockSwitchEffect::store;
}

QString passwordButtonLabel(bool hasPassword) { return hasPassword ? texts::changePassword() : texts::setPassword(); }

}  // namespace zv::app::settings
