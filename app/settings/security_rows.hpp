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
  friend bool operator==(const HostPolicyRow&, const HostPolicyRow&) = default;
};

std::vector<HostPolicyRow> hostPolicyRows();

// Switching the lock on without a password opens the set-password sheet instead (the lock stays off until the
// sheet saves); anything else is stored.
enum class LockSwitchEffect { openSetPasswordSheet, store };
LockSwitchEffect lockSwitchEffect(bool on, bool hasPassword);

// "修改" once a password is set, else "设置".
QString passwordButtonLabel(bool hasPassword);

}  // namespace zv::app::settings
