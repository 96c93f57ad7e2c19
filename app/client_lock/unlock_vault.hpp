#pragma once
// This computer's saved unlock passwords for remote devices, one per device with the name it was saved under and
// when, and whether the user wants to be offered to save one (and for which devices the offer was declined). All
// of it is one file, "unlock_vault.enc", sealed with AES-256-GCM (nonce, ciphertext, tag; a fixed label as the
// additional data) in a private folder under $XDG_DATA_HOME. The key is derived anew for every read and write by
// HKDF-SHA256 from a 32-byte seed kept in the keychain, salted with the SHA-256 of the product's identifier and
// this computer's name; the seed is made only when the keychain says there is none. A file that does not open is
// moved aside before a write, never overwritten. Observers see summaries only; a password leaves the vault
// through password() alone. No error is reported: a failure is no change, false or no password. One thread at a
// time (the main thread); every write rewrites the whole file from what it has just read.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/platform/keychain/keychain.hpp"
#include "app/support/property.hpp"

namespace zv::app::client_lock {

// The fixed texts every read and write of an installation uses; a vault is opened only under the same ones.
inline constexpr char kVaultKeychainService[] = "com.torvik.zvremote.vault";
inline constexpr char kVaultSeedAccount[] = "vault-seed";
inline constexpr char kVaultFileName[] = "unlock_vault.enc";
inline constexpr char kVaultAssociatedData[] = "zvremote local unlock vault: sealed v1";   // 38 bytes
inline constexpr char kVaultKeyInfo[] = "zvremote local unlock vault: key info 1";    // 39 bytes
inline constexpr char kVaultProductId[] = "com.torvik.zvremote";
inline constexpr char kVaultSaltSeparator = '|';
inline constexpr char kVaultUnnamedComputer[] = "this-computer-name";                      // 18 bytes

struct SavedEntryMeta {
  QString deviceId{};
  QString hostName{};
  std::int64_t updatedAtUnix = 0;
  bool operator==(const SavedEntryMeta&) const = default;
};

struct UnlockVaultEnvironment {
  platform::Keychain* keychain = nullptr;
  // The private folder; defaultFolder() in the program.
  QString folder{};
  // This computer's name as the salt takes it; empty: the fixed text.
  QString computerName{};
  std::function<std::int64_t()> nowUnix{};
};

class ZVLocalUnlockVault {
 public:
  // $XDG_DATA_HOME/zvremote/ZVRemoteSecureVault (the desktop's data folder, never a temporary one); empty when
  // the desktop names none.
  static QString defaultFolder();
  // The trimmed, lower-case identifier every operation keys by.
  static QString normalizedKey(const QString& deviceId);
  // The salt of the key derivation for a computer name (exposed for an independent reader of the file).
  static QByteArray saltFor(const QString& computerName);

  explicit ZVLocalUnlockVault(UnlockVaultEnvironment environment);

  const support::Property<std::set<QString>>& savedHostIds() const { return savedHostIds_; }
  const support::Property<std::map<QString, SavedEntryMeta>>& entriesMeta() const { return entriesMeta_; }
  const support::Property<bool>& promptToSaveEnabled() const { return promptToSaveEnabled_; }
  const support::Property<std::set<QString>>& dismissedPromptHostIds() const { return dismissedPromptHostIds_; }
  bool hasLoadedOnce() const { return hasLoadedOnce_; }

  void reloadMetadataIfPossible();
  bool hasPassword(const QString& deviceId);
  std::optional<QString> password(const QString& deviceId);
  bool savePassword(const QString& password, const QString& deviceId, const QString& hostName);
  void removePassword(const QString& deviceId);
  void clearAllPasswords();
  bool shouldPromptToSave(const QString& deviceId);
  void markPromptDismissed(const QString& deviceId);
  void setPromptToSaveEnabled(bool enabled);

  struct Entry {
    QString hostName{};
    QString password{};
    std::int64_t updatedAtUnix = 0;
  };
  struct Payload {
    std::int64_t version = 1;
    bool promptToSaveEnabled = true;
    QStringList dismissedPromptHostIds{};
    std::map<QString, Entry> entries{};
  };
  // The payload's JSON text, and its strict reading: every key present with its type, or nothing.
  static QByteArray encode(const Payload& payload);
  static std::optional<Payload> decode(const QByteArray& json);

 private:
  enum class Found { none, payload, unreadable };
  struct Loaded {
    Found found = Found::none;
    Payload payload{};
  };
  Loaded loadVault() const;
  bool saveVault(const Payload& payload) const;
  std::optional<QByteArray> deriveKey(bool mayCreateSeed) const;
  void publish(const Payload& payload);
  // The payload read, or a fresh one from the published settings.
  Payload readOrFresh() const;

  UnlockVaultEnvironment env_;
  support::Property<std::set<QString>> savedHostIds_;
  support::Property<std::map<QString, SavedEntryMeta>> entriesMeta_;
  support::Property<bool> promptToSaveEnabled_{true};
  support::Property<std::set<QString>> dismissedPromptHostIds_;
  bool hasLoadedOnce_ = false;
};

}  // namespace zv::app::client_lock
