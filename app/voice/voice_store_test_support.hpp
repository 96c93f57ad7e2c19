#pragma once
// For the voice tests: a voice store over a keychain double and a scratch settings file, and the core service's
// flags and the account's save call as the voice settings' model sees them, with the outcome the test plants.
#include <QSettings>
#include <QTemporaryDir>

#include "app/platform/keychain/fake_keychain.hpp"
#include "app/voice/voice_settings_model.hpp"
#include "app/voice/voice_vault.hpp"

namespace zv::app::voice::testing {

struct VoiceStore {
  QTemporaryDir dir;
  QSettings settings{dir.filePath("zvremote.ini"), QSettings::IniFormat};
  platform::FakeKeychain keychain;
  bridge::CredentialStore credentials{keychain};
  ZVQwenVoiceVault vault{credentials, settings};
};

// The environment of a settings model whose save call records what it was given and updates the saved-key flag
// as the account's local step would.
struct SettingsBench : VoiceStore {
  struct SaveCall {
    std::optional<QString> key;
    bool clear = false;
    QString endpoint, model;
  };
  support::Property<bool> hasKey{false};
  support::Property<QString> token{QString("token")};
  support::Property<QString> server{QString("https://account.example")};
  VoiceSyncOutcome outcome = VoiceSyncOutcome::syncedOver(true);
  std::vector<SaveCall> calls;

  VoiceSettingsModel::Environment environment() {
    return {hasKey, token, server, vault,
            [this](std::optional<QString> key, bool clear, QString endpoint,
                   QString model) -> QCoro::Task<VoiceSyncOutcome> {
              calls.push_back({key, clear, endpoint, model});
              if (clear) hasKey.set(false);
              if (key) hasKey.set(true);
              co_return outcome;
            }};
  }
};

}  // namespace zv::app::voice::testing
