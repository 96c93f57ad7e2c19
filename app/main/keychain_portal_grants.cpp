#include "app/main/keychain_portal_grants.hpp"

namespace zv::app::shell {
namespace {

const QString kService = QStringLiteral("com.torvik.zvremote.desktop-portal");

QString accountOf(platform::PortalGrant grant) {
  return grant == platform::PortalGrant::screenCast ? QStringLiteral("screencast-restore-token")
                                                    : QStringLiteral("remote-desktop-restore-token");
}

constexpr platform::PortalGrant kGrants[] = {platform::PortalGrant::screenCast, platform::PortalGrant::remoteDesktop};

}  // namespace

KeychainPortalGrants::KeychainPortalGrants(platform::Keychain& keychain) : keychain_(keychain) {
  tasks_.spawn(this, &KeychainPortalGrants::runLoad);
}

QCoro::Task<> KeychainPortalGrants::runLoad(support::TaskGuard<KeychainPortalGrants> self) {
  auto& keychain = self->keychain_;
  std::vector<platform::KeychainItem> items;
  for (const auto grant : kGrants) items.push_back({kService, accountOf(grant)});
  co_await keychain.load(items);
  if (!self) co_return;
  for (const auto grant : kGrants) {
    // A session that ran meanwhile holds the newer token.
    if (!self->restoreToken(grant).empty()) continue;
    const auto stored = self->keychain_.read(kService, accountOf(grant));
    if (stored && *stored) self->RunPortalGrants::keep(grant, stored->value().toStdString());
  }
}

void KeychainPortalGrants::keep(platform::PortalGrant grant, const std::string& token) {
  RunPortalGrants::keep(grant, token);
  QMetaObject::invokeMethod(
      this,
      [this, grant, value = QByteArray::fromStdString(token)] {
        if (value.isEmpty()) {
          keychain_.remove(kService, accountOf(grant));
        } else {
          keychain_.write(kService, accountOf(grant), value);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace zv::app::shell
