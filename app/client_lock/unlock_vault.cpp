#include "app/client_lock/unlock_vault.hpp"

#include <cmath>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "app/client_lock/client_lock_texts.hpp"
#include "app/client_lock/vault_folder.hpp"

namespace zv::app::client_lock {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kSeedBytes = 32;

QByteArray latin(const char* text) { return QByteArray(text); }

std::optional<QByteArray> hkdfSha256(const QByteArray& seed, const QByteArray& salt, const QByteArray& info) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  if (!ctx) return std::nullopt;
  QByteArray out(kKeyBytes, '\0');
  size_t length = static_cast<size_t>(out.size());
  const bool ok =
      EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
      EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.constData()), salt.size()) > 0 &&
      EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(seed.constData()), seed.size()) > 0 &&
      EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.constData()), info.size()) > 0 &&
      EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &length) > 0 && length == kKeyBytes;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

// nonce | ciphertext | tag, under key with the fixed label as the additional data.
std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& plain) {
  QByteArray nonce(kNonceBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1) return std::nullopt;
  const QByteArray aad = latin(kVaultAssociatedData);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  QByteArray out = nonce;
  out.resize(kNonceBytes + plain.size() + kTagBytes);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kNonceBytes);
  int n = 0;
  int tail = 0;
  const bool ok =
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) == 1 &&
      EVP_EncryptUpdate(ctx, cipher, &n, reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) == 1 &&
      EVP_EncryptFinal_ex(ctx, cipher + n, &tail) == 1 && n + tail == plain.size() &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box) {
  if (box.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const qsizetype length = box.size() - kNonceBytes - kTagBytes;
  const QByteArray aad = latin(kVaultAssociatedData);
  QByteArray tag = box.right(kTagBytes);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  QByteArray plain(length, '\0');
  int n = 0;
  int tail = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(box.constData());
  const bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), bytes) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, bytes + kNonceBytes, length) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

std::optional<std::int64_t> wholeNumber(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (d != std::trunc(d) || std::abs(d) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

QString ZVLocalUnlockVault::defaultFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return data + QStringLiteral("/zvremote/ZVRemoteSecureVault");
}

QString ZVLocalUnlockVault::normalizedKey(const QString& deviceId) { return deviceId.trimmed().toLower(); }

QByteArray ZVLocalUnlockVault::saltFor(const QString& computerName) {
  QByteArray text = latin(kVaultProductId);
  text.append(kVaultSaltSeparator);
  text.append(computerName.isEmpty() ? latin(kVaultUnnamedComputer) : computerName.toUtf8());
  QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

ZVLocalUnlockVault::ZVLocalUnlockVault(UnlockVaultEnvironment environment) : env_(std::move(environment)) {
  if (!env_.nowUnix) env_.nowUnix = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  reloadMetadataIfPossible();
}

QByteArray ZVLocalUnlockVault::encode(const Payload& payload) {
  QJsonObject entries;
  for (const auto& [id, e] : payload.entries) {
    entries.insert(id, QJsonObject{{QStringLiteral("hostName"), e.hostName},
                                   {QStringLiteral("password"), e.password},
                                   {QStringLiteral("updatedAtUnix"), static_cast<qint64>(e.updatedAtUnix)}});
  }
  const QJsonObject root{{QStringLiteral("version"), static_cast<qint64>(payload.version)},
                         {QStringLiteral("promptToSaveEnabled"), payload.promptToSaveEnabled},
                         {QStringLiteral("dismissedPromptHostIds"), QJsonArray::fromStringList(payload.dismissedPromptHostIds)},
                         {QStringLiteral("entries"), entries}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ZVLocalUnlockVault::Payload> ZVLocalUnlockVault::decode(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  Payload p;
  const auto version = wholeNumber(root.value(QStringLiteral("version")));
  const QJsonValue prompt = root.value(QStringLiteral("promptToSaveEnabled"));
  const QJsonValue dismissed = root.value(QStringLiteral("dismissedPromptHostIds"));
  const QJsonValue entries = root.value(QStringLiteral("entries"));
  if (!version || !prompt.isBool() || !dismissed.isArray() || !entries.isObject()) return std::nullopt;
  p.version = *version;
  p.promptToSaveEnabled = prompt.toBool();
  for (const QJsonValue& id : dismissed.toArray()) {
    if (!id.isString()) return std::nullopt;
    p.dismissedPromptHostIds.append(id.toString());
  }
  const QJsonObject list = entries.toObject();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it->isObject()) return std::nullopt;
    const QJsonObject e = it->toObject();
    const QJsonValue name = e.value(QStringLiteral("hostName"));
    const QJsonValue secret = e.value(QStringLiteral("password"));
    const auto updated = wholeNumber(e.value(QStringLiteral("updatedAtUnix")));
    if (!name.isString() || !secret.isString() || !updated) return std::nullopt;
    p.entries[it.key()] = Entry{name.toString(), secret.toString(), *updated};
  }
  return p;
}

std::optional<QByteArray> ZVLocalUnlockVault::deriveKey(bool mayCreateSeed) const {
  if (!env_.keychain) return std::nullopt;
  const QString service = QString::fromLatin1(kVaultKeychainService);
  const QString account = QString::fromLatin1(kVaultSeedAccount);
  const auto stored = env_.keychain->read(service, account);
  if (!stored) return std::nullopt;  // a keychain that cannot be asked is no missing seed: never make a new one
  QByteArray seed;
  if (*stored) {
    seed = **stored;
  } else {
    if (!mayCreateSeed) return std::nullopt;
    seed.resize(kSeedBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), kSeedBytes) != 1) return std::nullopt;
    if (!env_.keychain->write(service, account, seed)) return std::nullopt;
  }
  if (seed.size() != kSeedBytes) return std::nullopt;
  return hkdfSha256(seed, saltFor(env_.computerName), latin(kVaultKeyInfo));
}

ZVLocalUnlockVault::Loaded ZVLocalUnlockVault::loadVault() const {
  auto folder = VaultFolder::open(env_.folder, false);
  if (!folder) return {};
  const auto bytes = folder->read(QString::fromLatin1(kVaultFileName));
  if (bytes && !*bytes) return {};
  Loaded loaded{.found = Found::unreadable};
  if (!bytes) return loaded;
  const auto key = deriveKey(false);
  if (!key) return loaded;
  const auto plain = open(*key, **bytes);
  if (!plain) return loaded;
  const auto payload = decode(*plain);
  if (!payload) return loaded;
  return {.found = Found::payload, .payload = *payload};
}

bool ZVLocalUnlockVault::saveVault(const Payload& payload) const {
  auto folder = VaultFolder::open(env_.folder, true);
  if (!folder) return false;
  const QString name = QString::fromLatin1(kVaultFileName);
  const auto key = deriveKey(true);
  if (!key) return false;
  const auto box = seal(*key, encode(payload));
  if (!box) return false;
  // What the present file holds is kept: one that does not open under this key goes aside first.
  const auto present = folder->read(name);
  if (!present) return false;
  if (*present) {
    const auto plain = open(*key, **present);
    if ((!plain || !decode(*plain)) && !folder->moveAside(name)) return false;
  }
  return folder->write(name, *box);
}

void ZVLocalUnlockVault::publish(const Payload& payload) {
  std::set<QString> saved;
  std::map<QString, SavedEntryMeta> meta;
  for (const auto& [id, e] : payload.entries) {
    if (e.password.isEmpty()) continue;
    saved.insert(id);
    meta[id] = SavedEntryMeta{id, e.hostName, e.updatedAtUnix};
  }
  hasLoadedOnce_ = true;
  savedHostIds_.set(std::move(saved));
  entriesMeta_.set(std::move(meta));
  promptToSaveEnabled_.set(payload.promptToSaveEnabled);
  dismissedPromptHostIds_.set({payload.dismissedPromptHostIds.begin(), payload.dismissedPromptHostIds.end()});
}

ZVLocalUnlockVault::Payload ZVLocalUnlockVault::readOrFresh() const {
  Loaded loaded = loadVault();
  if (loaded.found == Found::payload) return loaded.payload;
  Payload fresh;
  fresh.promptToSaveEnabled = promptToSaveEnabled_.get();
  for (const QString& id : dismissedPromptHostIds_.get()) fresh.dismissedPromptHostIds.append(id);
  return fresh;
}

void ZVLocalUnlockVault::reloadMetadataIfPossible() {
  const Loaded loaded = loadVault();
  if (loaded.found == Found::payload) publish(loaded.payload);
  if (loaded.found == Found::none) publish(Payload{});
}

bool ZVLocalUnlockVault::hasPassword(const QString& deviceId) {
  if (!hasLoadedOnce_) reloadMetadataIfPossible();
  const QString key = normalizedKey(deviceId);
  return !key.isEmpty() && savedHostIds_.get().contains(key);
}

std::optional<QString> ZVLocalUnlockVault::password(const QString& deviceId) {
  const QString key = normalizedKey(deviceId);
  if (key.isEmpty()) return std::nullopt;
  const Loaded loaded = loadVault();
  if (loaded.found != Found::payload) return std::nullopt;
  publish(loaded.payload);
  const auto it = loaded.payload.entries.find(key);
  if (it == loaded.payload.entries.end() || it->second.password.isEmpty()) return std::nullopt;
  return it->second.password;
}

bool ZVLocalUnlockVault::savePassword(const QString& password, const QString& deviceId, const QString& hostName) {
  const QString key = normalizedKey(deviceId);
  if (key.isEmpty() || password.isEmpty()) return false;
  Payload p = readOrFresh();
  QString name = hostName.trimmed();
  if (name.isEmpty()) {
    const auto old = p.entries.find(key);
    name = old != p.entries.end() ? old->second.hostName : texts::unnamedSavedHost();
  }
  p.entries[key] = Entry{name, password, env_.nowUnix()};
  p.dismissedPromptHostIds.removeAll(key);
  if (!saveVault(p)) return false;
  publish(p);
  return true;
}

void ZVLocalUnlockVault::removePassword(const QString& deviceId) {
  const QString key = normalizedKey(deviceId);
  if (key.isEmpty()) return;
  Loaded loaded = loadVault();
  if (loaded.found != Found::payload) return;  // an unreadable vault is left as it is
  loaded.payload.entries.erase(key);
  if (saveVault(loaded.payload)) publish(loaded.payload);
}

void ZVLocalUnlockVault::clearAllPasswords() {
  const Loaded loaded = loadVault();
  Payload p;
  if (loaded.found == Found::payload) {
    p.version = loaded.payload.version;
    p.promptToSaveEnabled = loaded.payload.promptToSaveEnabled;
  }
  if (saveVault(p)) publish(p);
}

bool ZVLocalUnlockVault::shouldPromptToSave(const QString& deviceId) {
  if (!hasLoadedOnce_) reloadMetadataIfPossible();
  const QString key = normalizedKey(deviceId);
  if (key.isEmpty() || !promptToSaveEnabled_.get()) return false;
  return !dismissedPromptHostIds_.get().contains(key);
}

void ZVLocalUnlockVault::markPromptDismissed(const QString& deviceId) {
  const QString key = normalizedKey(deviceId);
  if (key.isEmpty()) return;
  Payload p = readOrFresh();
  if (!p.dismissedPromptHostIds.contains(key)) p.dismissedPromptHostIds.append(key);
  if (saveVault(p)) publish(p);
}

void ZVLocalUnlockVault::setPromptToSaveEnabled(bool enabled) {
  Payload p = readOrFresh();
  if (enabled) p.dismissedPromptHostIds.clear();
  p.promptToSaveEnabled = enabled;
  if (saveVault(p)) publish(p);
}

}  // namespace zv::app::client_lock
