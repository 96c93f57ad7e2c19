#pragma once
// Which one screen the main window shows, decided anew on every change by the first rule that holds: the client
// locked while signed in or in a session; a client session on screen; signed out; both permissions granted and
// the gate passed; otherwise the permission gate. So the lock covers a running session (which goes on underneath
// without the keyboard and the pointer), a session keeps the window when a permission went away, and signed out
// the sign-in panel shows even with the lock set.
#include <QString>

namespace zv::app::workbench {

enum class Screen { session, signIn, clientLock, workbench, permissionGate };

struct ScreenInputs {
  bool sessionShown = false;  // the desktop is presented or a client session id is set
  bool signedIn = false;
  bool clientLocked = false;
  bool hasScreenPermission = false;
  bool hasInputPermission = false;
  bool permissionGateCompleted = false;
};

Screen selectScreen(const ScreenInputs& in);

// The permissions after a probe: what the window holds now, and the new answers of the two probes.
struct PermissionState {
  bool hasScreenPermission = false;
  bool hasInputPermission = false;
  bool gateCompleted = false;
  friend bool operator==(const PermissionState&, const PermissionState&) = default;
};
// A probe that changed anything takes the new answers and, unless both hold, sends the user back to the gate; an
// unchanged probe with something missing does the same. A permission granted never passes the gate by itself.
PermissionState afterProbe(PermissionState now, bool screenGranted, bool inputGranted);
// The gate's completion: passed only when both permissions hold.
PermissionState afterGateCompletion(PermissionState now);

}  // namespace zv::app::workbench
