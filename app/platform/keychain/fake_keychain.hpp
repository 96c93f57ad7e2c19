#pragma once
// A keychain in memory, for tests: items can be looked at and planted directly, and the keychain can be made to
// refuse every call (as a locked or stopped one does) while keeping what it holds.
#include <map>
#include <utility>

#include "app/platform/keychain/keychain.hpp"

namespace zv::app::platform {

class FakeKeychain : public Keychain {
 public:
  std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) override;
  bool write(const QString& service, const QString& account, const QByteArray& value) override;
  bool remove(const QString& service, const QString& account) override;

  std::map<std::pair<QString, QString>, QByteArray> items;
  bool unavailable = false;
  int writes = 0;  // successful writes
};

}  // namespace zv::app::platform
