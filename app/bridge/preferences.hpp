#pragma once
// The account side's settings: the server address, the signed-in e-mail address and display name, the order of
// the quick tools, the background disconnect time, whether this host may be controlled and whether the client
// watches only. The first five write every assignment through to their settings key ("zv.serverURL",
// "zv.email", "zv.displayName" untrimmed, "zv.quickToolOrder" as raw values, "zv.ios.bgAutoDisconnectMinutes"
// unclamped); the two switches change only through the service, which hands them to the core. Main thread.
#include <vector>

#include <QSettings>
#include <QString>
#include <QStringList>

#include "app/bridge/quick_tool_kind.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {

class ZVCoreService;

class Preferences {
 public:
  // Restores every value from settings (which must outlive this object), moving a missing or retired server
  // address to defaultServerURL. Host control starts from "zv.allowHostControl" (true when absent) on a desktop,
  // and off otherwise.
  Preferences(QSettings& settings, const QString& defaultServerURL, const QStringList& retiredServerURLs,
              bool defaultRoleIsDesktop);

  support::Property<QString> serverURL;
  support::Property<QString> email;
  support::Property<QString> displayName;
  support::Property<std::vector<ZVQuickToolKind>> quickToolOrder;
  support::Property<int> backgroundAutoDisconnectMinutes{3};

  const support::Property<bool>& allowHostControl() const { return allowHostControl_; }
  const support::Property<bool>& isClientViewOnly() const { return isClientViewOnly_; }

 private:
  friend class ZVCoreService;
  // Stored under "zv.allowHostControl".
  void storeAllowHostControl(bool allowed);
  void setClientViewOnly(bool viewOnly) { isClientViewOnly_.set(viewOnly); }

  QSettings& settings_;
  support::Property<bool> allowHostControl_{true};
  support::Property<bool> isClientViewOnly_{false};
};

}  // namespace zv::app::bridge
