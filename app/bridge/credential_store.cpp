#include "app/bridge/credential_store.hpp"

#include <map>

#include <QStringDecoder>

#include <openssl/rand.h>

#include "app/support/json.hpp"

namespace zv::app::bridge {
namespace {

const QString kAuthService = QStringLiteral("com.torvik.zvremote.auth");
const QString kTokenAccount = QStringLiteral("jwt-access-token");
const QString kIdentityService = QStringLiteral("com.torvik.zvremote.identity");
const QString kPinsAccount = QStringLiteral("pinned-peer-keys");

std::optional<QString> strictUtf8(const QByteArray& bytes) {
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

using PinMap = std::map<QString, QString>;

std::optional<PinMap> decodePins(const QByteArray& bytes) {
  auto value = support::json::parse(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  PinMap pins;
  for (const auto& member : value->get_object()) {
    const auto* key = member.value().if_string();
    if (!key) return std::nullopt;
    pins[QString::fromUtf8(member.key().data(), static_cast<qsizetype>(member.key().size()))] =
        support::json::toQString(*key);
  }
  return pins;
}

QByteArray encodePins(const PinMap& pins) {
  boost::json::object o;
  for (const auto& [id, key] : pins) {
    const QByteArray idUtf8 = id.toUtf8();
    o[support::json::view(idUtf8)] = support::json::toJsonString(key);
  }
  return support::json::serialize(o);
}

}  // namespace

QString CredentialStore::loadStoredAccessToken() const {
  const auto stored = keychain_.read(kAuthService, kTokenAccount);
  if (!stored) return {};
  return strictUtf8(*stored).value_or(QString());
}

void CredentialStore::storeAccessToken(const QString& token) {
  const QString trimmed = token.trimmed();
  if (trimmed.isEmpty()) {
    keychain_.remove(kAuthService, kTokenAccount);
  } else {
    keychain_.write(kAuthService, kTokenAccount, trimmed.toUtf8());
  }
}

QString CredentialStore::loadOrCreateIdentitySeed(const QString& deviceId) {
  const QString account = QStringLiteral("ed25519-seed-") + deviceId.toLower();
  if (const auto stored = keychain_.read(kIdentityService, account)) {
    if (const auto text = strictUtf8(*stored)) {
      const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == text->toLatin1()) return *text;
    }
  }
  QByteArray seed(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1) {
    // No predictable seed may ever be stored: without randomness the identity cannot be made.
    return {};
  }
  const QByteArray text = seed.toBase64();
  keychain_.write(kIdentityService, account, text);
  return QString::fromLatin1(text);
}

QString CredentialStore::loadPinnedPeerKeysJSON() const {
  const auto stored = keychain_.read(kIdentityService, kPinsAccount);
  if (!stored) return QStringLiteral("{}");
  const auto text = strictUtf8(*stored);
  if (!text || text->isEmpty()) return QStringLiteral("{}");
  return *text;
}

void CredentialStore::pinPeerKey(const QString& deviceId, const QString& publicKey) {
  PinMap pins;
  if (const auto stored = keychain_.read(kIdentityService, kPinsAccount)) pins = decodePins(*stored).value_or(PinMap{});
  pins[deviceId.toLower()] = publicKey;
  keychain_.write(kIdentityService, kPinsAccount, encodePins(pins));
}

void CredentialStore::removePinnedPeerKey(const QString& deviceId) {
  const auto stored = keychain_.read(kIdentityService, kPinsAccount);
  if (!stored) return;
  auto pins = decodePins(*stored);
  if (!pins || pins->erase(deviceId.toLower()) == 0) return;
  keychain_.write(kIdentityService, kPinsAccount, encodePins(*pins));
}

}  // namespace zv::app::bridge
