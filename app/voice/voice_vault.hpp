#pragma once
// The voice settings of this installation: the speech key in the keychain (through the engine bridge's
// credential store, which owns the item), and the endpoint and model overrides in the settings under
// "zv.voice.customEndpoint" and "zv.voice.customModel" (trimmed; empty means the client's default). It validates
// nothing but emptiness. No state of its own: every call goes to the keychain or the settings. Main thread.
#include <optional>

#include <QSettings>
#include <QString>

#include "app/bridge/credential_store.hpp"
#include "app/voice/voice_input_error.hpp"

namespace zv::app::voice {

class ZVQwenVoiceVault {
 public:
  ZVQwenVoiceVault(bridge::CredentialStore& credentials, QSettings& settings)
      : credentials_(credentials), settings_(settings) {}

  // The stored key, none when missing, unreadable or empty.
  std::optional<QString> readAPIKey() const;
  // Stores the trimmed key, replacing the old one only once the new one is in; a blank key removes it.
  // `keyStorage` when the keychain refused, with the old key kept.
  VoiceResult<void> saveAPIKey(const QString& key);
  // Removes the key; a missing key is no error, a failure is ignored.
  void deleteAPIKey();

  QString customEndpoint() const;
  void setCustomEndpoint(const QString& endpoint);
  QString customModel() const;
  void setCustomModel(const QString& model);

  // The dictation entry points are not offered in the user interface.
  static constexpr bool isVoiceInputUIEnabled = false;

 private:
  bridge::CredentialStore& credentials_;
  QSettings& settings_;
};

}  // namespace zv::app::voice
