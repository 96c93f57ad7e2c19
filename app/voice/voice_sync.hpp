#pragma once
// The outcome of saving the voice settings and synchronising them with the account, and the call that does it
// (the account actions' saveAndSyncVoiceSettings, handed in by the composition root).
#include <functional>
#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

namespace zv::app::voice {

struct VoiceSyncOutcome {
  enum class Kind { synced, savedHereOnly, failed };
  Kind kind = Kind::synced;
  bool encrypted = false;  // synced: the server was reached through TLS
  bool signedOut = false;  // savedHereOnly: nobody is signed in (else no server gave an answer)
  QString failure;         // failed: the text shown

  static VoiceSyncOutcome syncedOver(bool encrypted) { return {Kind::synced, encrypted, false, {}}; }
  static VoiceSyncOutcome savedHere(bool signedOut) { return {Kind::savedHereOnly, false, signedOut, {}}; }
  static VoiceSyncOutcome failedWith(QString text) { return {Kind::failed, false, false, std::move(text)}; }
  bool operator==(const VoiceSyncOutcome&) const = default;
};

using VoiceSettingsSaver = std::function<QCoro::Task<VoiceSyncOutcome>(
    std::optional<QString> newAPIKey, bool clearKey, QString endpoint, QString model)>;

}  // namespace zv::app::voice
