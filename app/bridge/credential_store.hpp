#pragma once
// The three secrets the application keeps in the keychain: the account's access token, one Ed25519 identity seed
// per device identifier, and the peer identity keys pinned on first use. No state of its own: every call goes to
// the keychain, which answers from the items loaded into it (storedItems() names them). Main thread (the
// read-modify-write of the pins relies on it).
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include <QString>

#include "app/platform/keychain/keychain.hpp"

namespace zv::app::bridge {

class CredentialStore {
 public:
  explicit CredentialStore(platform::Keychain& keychain) : keychain_(keychain) {}

  // The items to load before the other calls answer: the token, the voice key, the pins and the seeds of these
  // device identifiers.
  static std::vector<platform::KeychainItem> storedItems(const QStringList& deviceIds);

  // The stored token, or empty when there is none (or it is not UTF-8, or the keychain cannot be asked).
  QString loadStoredAccessToken() const;
  // Stores the trimmed token; an empty one deletes the item. False when the keychain refused.
  bool storeAccessToken(const QString& token);
  // The base64 of the device's 32-byte seed, loaded first; a missing or damaged one is replaced by fresh random
  // bytes once the keychain kept them. Empty (which the core refuses) when the keychain cannot be asked or the
  // new seed cannot be stored: an identity that is not kept would change at the next start, after peers pinned
  // it.
  QCoro::Task<QString> loadOrCreateIdentitySeed(QString deviceId);
  // The pinned keys as stored (a JSON object text), "{}" when there are none.
  QString loadPinnedPeerKeysJSON() const;
  // Adds the pin of a peer met for the first time. A peer that already has a pin keeps it, and a stored value
  // that does not decode is kept as it is: neither may turn into "first use" here. False when nothing was pinned.
  bool pinPeerKey(const QString& deviceId, const QString& publicKey);
  // Removes one pin; a damaged stored value is left as it is.
  void removePinnedPeerKey(const QString& deviceId);
  // The speech-recognition key the voice settings keep, none when missing, unreadable or empty.
  std::optional<QString> loadVoiceAPIKey() const;
  // Stores the trimmed key; an empty one deletes it. False when the keychain refused.
  bool storeVoiceAPIKey(const QString& key);

 private:
  platform::Keychain& keychain_;
};

}  // namespace zv::app::bridge
