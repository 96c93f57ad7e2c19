#include "app/platform/keychain/fake_keychain.hpp"

namespace zv::app::platform {

QCoro::Task<> FakeKeychain::load(std::vector<KeychainItem>) { co_return; }

std::expected<std::optional<QByteArray>, QString> FakeKeychain::read(const QString& service, const QString& account) {
  if (unavailable) return std::unexpected(QStringLiteral("keychain unavailable"));
  const auto it = items.find({service, account});
  if (it == items.end()) return std::optional<QByteArray>();
  return std::optional<QByteArray>(it->second);
}

bool FakeKeychain::write(const QString& service, const QString& account, const QByteArray& value) {
  if (unavailable) return false;
  items[{service, account}] = value;
  ++writes;
  return true;
}

QCoro::Task<bool> FakeKeychain::storeNow(QString service, QString account, QByteArray value) {
  co_return write(service, account, value);
}

bool FakeKeychain::remove(const QString& service, const QString& account) {
  if (unavailable) return false;
  items.erase({service, account});
  return true;
}

}  // namespace zv::app::platform
