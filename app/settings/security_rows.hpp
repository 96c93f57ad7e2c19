#pragma once
// The security tab's rows: the host-policy switches in order with their texts, what writing the client-lock
// switch does, and the password button's label. Pure.
#include <vector>

#include <QString>

namespace zv::app::settings {

enum class HostPolicy { allowHostControl, restrictFileTransfer, allowRemoteTerminal, autoPrivacyScreen, autoLockOnDisconnect };

struct HostPolicyRow {
  HostPolicy policy;
  QString title;
  QString caption;
  bool available = true;  // false: the switch is shown off and cannot be turned on
  friend bool operator==(const HostPolicyRow&, const HostPolicyRow&) = default;
};

// privacyShieldAvailable: whether this desktop can cover its screens while the capture still sees them (a
// Wayland compositor does not let us); when not, the privacy row says so instead of its caption.
std::vector<HostPolicyRow> hostPolicyRows(bool privacyShieldAvailable = true);

// Switching the lock on without a password opens the set-password sheet instead (the lock stays off until the
// sheet saves); anything else is stored.
enum class LockSwitchEffect { openSetPasswordSheet, store };
LockSwitchEffect lockSwitchEffect(bool on, bool hasPassword);

// "修改" once a password is set, else "设置".
QString passwordButtonLabel(bool hasPassword);

}  // namespace zv::app::settings
