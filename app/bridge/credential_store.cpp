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
const QString kVoiceService = QStringLiteral("com.torvik.zvremote.voice");
const QString kVoiceKeyAccount = QStringLiteral("qwen-voice-api-key");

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

// The item's bytes, none when it is missing or the keychain cannot be asked (which is logged, without the item).
std::optional<QByteArray> readItem(platform::Keychain& keychain, const QString& service, const QString& account) {
  auto stored = keychain.read(service, account);
  if (!stored) {
    qWarning("keychain: cannot read %s/%s: %s", qUtf8Printable(service), qUtf8Printable(account),
             qUtf8Printable(stored.error()));
    return std::nullopt;
  }
  return *stored;
}

QString seedAccount(const QString& deviceId) { return QStringLiteral("ed25519-seed-") + deviceId.toLower(); }

}  // namespace

std::vector<platform::KeychainItem> CredentialStore::storedItems(const QStringList& deviceIds) {
  std::vector<platform::KeychainItem> items{
      {kAuthService, kTokenAccount}, {kVoiceService, kVoiceKeyAccount}, {kIdentityService, kPinsAccount}};
  for (const QString& id : deviceIds) items.push_back({kIdentityService, seedAccount(id)});
  return items;
}

QString CredentialStore::loadStoredAccessToken() const {
  const auto stored = readItem(keychain_, kAuthService, kTokenAccount);
  if (!stored) return {};
  return strictUtf8(*stored).value_or(QString());
}

bool CredentialStore::storeAccessToken(const QString& token) {
  const QString trimmed = token.trimmed();
  const bool stored = trimmed.isEmpty() ? keychain_.remove(kAuthService, kTokenAccount)
                                        : keychain_.write(kAuthService, kTokenAccount, trimmed.toUtf8());
  if (!stored) qWarning("keychain: the access token could not be %s", trimmed.isEmpty() ? "removed" : "stored");
  return stored;
}

QCoro::Task<QString> CredentialStore::loadOrCreateIdentitySeed(QString deviceId) {
  // The store is a part of its owner: the keychain outlives both, and nothing of the store is touched after the
  // awaits but through this reference.
  platform::Keychain& keychain = keychain_;
  const QString account = seedAccount(deviceId);
  // Not an initialiser list inside the co_await: g++ 12 cannot keep its array across the suspension.
  std::vector<platform::KeychainItem> seedItem{{kIdentityService, account}};
  co_await keychain.load(std::move(seedItem));
  const auto stored = keychain.read(kIdentityService, account);
  if (!stored) {
    // A keychain that cannot be asked says nothing about the seed: a new one would replace the identity.
    qWarning("keychain: cannot read the identity seed: %s", qUtf8Printable(stored.error()));
    co_return QString();
  }
  if (*stored) {
    if (const auto text = strictUtf8(**stored)) {
      const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == text->toLatin1()) co_return *text;
    }
  }
  QByteArray seed(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1) {
    // No predictable seed may ever be stored: without randomness the identity cannot be made.
    qWarning("keychain: no random bytes for a new identity seed");
    co_return QString();
  }
  const QByteArray text = seed.toBase64();
  if (!co_await keychain.storeNow(kIdentityService, account, text)) {
    qWarning("keychain: a new identity seed could not be stored");
    co_return QString();
  }
  co_return QString::fromLatin1(text);
}

QString CredentialStore::loadPinnedPeerKeysJSON() const {
  const auto stored = readItem(keychain_, kIdentityService, kPinsAccount);
  if (!stored) return QStringLiteral("{}");
  const auto text = strictUtf8(*stored);
  if (!text || text->isEmpty()) return QStringLiteral("{}");
  return *text;
}

bool CredentialStore::pinPeerKey(const QString& deviceId, const QString& publicKey) {
  const auto stored = keychain_.read(kIdentityService, kPinsAccount);
  if (!stored) {
    qWarning("keychain: cannot read the pinned keys: %s", qUtf8Printable(stored.error()));
    return false;
  }
  PinMap pins;
  if (*stored) {
    auto decoded = decodePins(**stored);
    if (!decoded) {
      qWarning("keychain: the pinned keys do not decode; kept as they are, no pin added");
      return false;
    }
    pins = std::move(*decoded);
  }
  const QString id = deviceId.toLower();
  if (const auto it = pins.find(id); it != pins.end()) {
    if (it->second != publicKey) qWarning("keychain: peer %s keeps the key pinned before", qUtf8Printable(id));
    return false;
  }
  pins[id] = publicKey;
  return keychain_.write(kIdentityService, kPinsAccount, encodePins(pins));
}

void CredentialStore::removePinnedPeerKey(const QString& deviceId) {
  const auto stored = readItem(keychain_, kIdentityService, kPinsAccount);
  if (!stored) return;
  auto pins = decodePins(*stored);
  if (!pins || pins->erase(deviceId.toLower()) == 0) return;
  keychain_.write(kIdentityService, kPinsAccount, encodePins(*pins));
}

std::optional<QString> CredentialStore::loadVoiceAPIKey() const {
  const auto stored = readItem(keychain_, kVoiceService, kVoiceKeyAccount);
  if (!stored) return std::nullopt;
  auto text = strictUtf8(*stored);
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

bool CredentialStore::storeVoiceAPIKey(const QString& key) {
  const QString trimmed = key.trimmed();
  return trimmed.isEmpty() ? keychain_.remove(kVoiceService, kVoiceKeyAccount)
                           : keychain_.write(kVoiceService, kVoiceKeyAccount, trimmed.toUtf8());
}

}  // namespace zv::app::bridge
