#pragma once
// The desktop portal's grants kept in the keychain, as the other secrets: brought in once the keychain opens,
// every new token written back (an empty one deletes the item). Any thread asks and keeps; the keychain is
// reached on the main thread. Made with support::shareQObject, so that it ends on the main thread.
#include <QObject>

#include "app/platform/keychain/keychain.hpp"
#include "app/platform/screencast/portal_grants.hpp"
#include "app/support/task.hpp"

namespace zv::app::shell {

class KeychainPortalGrants : public QObject, public platform::RunPortalGrants {
  Q_OBJECT

 public:
  // Main thread; the keychain outlives this.
  explicit KeychainPortalGrants(platform::Keychain& keychain);

  void keep(platform::PortalGrant grant, const std::string& token) override;

 private:
  static QCoro::Task<> runLoad(support::TaskGuard<KeychainPortalGrants> self);

  platform::Keychain& keychain_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::shell
