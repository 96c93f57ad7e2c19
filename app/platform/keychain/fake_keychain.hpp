#pragma once
// A keychain in memory, for tests: items can be looked at and planted directly.
#include <map>
#include <utility>

#include "app/platform/keychain/keychain.hpp"

namespace zv::app::platform {

class FakeKeychain : public Keychain {
 public:
  std::optional<QByteArray> read(const QString& service, const QString& account) override;
  void write(const QString& service, const QString& account, const QByteArray& value) override;
  void remove(const QString& service, const QString& account) override;

  std::map<std::pair<QString, QString>, QByteArray> items;
};

}  // namespace zv::app::platform
