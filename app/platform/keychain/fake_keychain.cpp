#include "app/platform/keychain/fake_keychain.hpp"

namespace zv::app::platform {

std::optional<QByteArray> FakeKeychain::read(const QString& service, const QString& account) {
  const auto it = items.find({service, account});
  if (it == items.end()) return std::nullopt;
  return it->second;
}

void FakeKeychain::write(const QString& service, const QString& account, const QByteArray& value) {
  items[{service, account}] = value;
}

void FakeKeychain::remove(const QString& service, const QString& account) { items.erase({service, account}); }

}  // namespace zv::app::platform
