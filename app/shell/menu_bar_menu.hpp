#pragma once
// The tray menu's content as plain data, built again from the application's state each time the menu opens: the
// version line, the host's status, the running remote control with its stop, the main window, the host-control
// switch, settings, updates and quit. The tray turns each item into a menu entry; nothing here touches a widget.
#include <optional>
#include <vector>

#include <QString>

namespace zv::app::shell {

// An update the updater knows of.
struct KnownUpdate {
  QString version{};
  QString build{};
};

// The updater as the menu reaches it: the update it knows of, and a check whose progress and result the settings
// window shows. The menu works without one (it then offers the check, which only opens the settings).
class MenuBarUpdates {
 public:
  virtual ~MenuBarUpdates() = default;
  virtual std::optional<KnownUpdate> knownUpdate() const = 0;
  // False for a build with no update service, which its packager or its user updates.
  virtual bool hasUpdateService() const = 0;
  // A check the user asked for, so not silent.
  virtual void checkForUpdates() = 0;
};

// What the menu is built from, read when it opens.
struct MenuBarState {
  QString versionTag{};  // "v1.2.3 (45)"
  bool signedIn = false;
  // Screen capture allowed, and input control allowed; checks only, nothing is requested for the menu.
  bool screenCaptureGranted = false;
  bool inputControlGranted = false;
  bool signalingConnected = false;
  std::optional<QString> activeHostCaller{};  // the device controlling this host now
  bool allowHostControl = false;
  std::optional<KnownUpdate> knownUpdate{};
  bool updateService = true;  // false: the updates item says how the build is updated and offers no check
};

enum class MenuBarAction {
  none,
  stopHostSession,
  showMainWindow,
  toggleHostControl,
  openSettings,
  checkForUpdates,
  quit,
};

struct MenuBarItem {
  enum class Kind { text, button, toggle, separator };
  Kind kind = Kind::text;
  QString text{};
  bool bold = false;
  bool checked = false;  // toggles only
  QString shortcut{};    // portable key text ("Ctrl+Q"), empty for none
  MenuBarAction action = MenuBarAction::none;

  bool operator==(const MenuBarItem&) const = default;
};

// Signed in and either grant missing: the main window shows the permission gate, and the menu says so.
bool permissionSetupPending(const MenuBarState& state);
// "发现新版本 v1.2 (7) — 前往更新": one leading "v" on the version, the build in parentheses.
QString knownUpdateText(const KnownUpdate& update);
std::vector<MenuBarItem> menuBarItems(const MenuBarState& state);

}  // namespace zv::app::shell
