#pragma once
// A keychain in memory, for tests: items can be looked at and planted directly, and the keychain can be made to
// refuse every call (as a locked or stopped one does) while keeping what it holds. It is open from the start
// and every call completes at once.
#include <map>
#include <utility>

#include "app/platform/keychain/keychain.hpp"

namespace zv::app::platform {

class FakeKeychain : public Keychain {
 public:
  QCoro::Task<> load(std::vector<KeychainItem> items) override;
  std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) override;
  bool write(const QString& service, const QString& account, const QByteArray& value) override;
  QCoro::Task<bool> storeNow(QString service, QString account, QByteArray value) override;
  bool remove(const QString& service, const QString& account) override;
  void open() override {}
  const support::Property<KeychainAccess>& access() const override { return accessState; }

  std::map<std::pair<QString, QString>, QByteArray> items;
  bool unavailable = false;
  int writes = 0;  // successful writes
  support::Property<KeychainAccess> accessState{KeychainAccess::available};
};

}  // namespace zv::app::platform
