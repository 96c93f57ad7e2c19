#include "app/voice/voice_vault.hpp"

namespace zv::app::voice {
namespace {
const QString kEndpointKey = QStringLiteral("zv.voice.customEndpoint");
const QString kModelKey = QStringLiteral("zv.voice.customModel");
}  // namespace

std::optional<QString> ZVQwenVoiceVault::readAPIKey() const { return credentials_.loadVoiceAPIKey(); }

VoiceResult<void> ZVQwenVoiceVault::saveAPIKey(const QString& key) {
  const QString trimmed = key.trimmed();
  if (trimmed.isEmpty()) {
    deleteAPIKey();
    return {};
  }
  // The keychain replaces the item only once the new value is in, so a refusal leaves the old key usable.
  if (!credentials_.storeVoiceAPIKey(trimmed)) return std::unexpected(ZVVoiceInputError::keyStorage);
  return {};
}

void ZVQwenVoiceVault::deleteAPIKey() { credentials_.storeVoiceAPIKey(QString()); }

QString ZVQwenVoiceVault::customEndpoint() const { return settings_.value(kEndpointKey).toString(); }
void ZVQwenVoiceVault::setCustomEndpoint(const QString& endpoint) { settings_.setValue(kEndpointKey, endpoint.trimmed()); }
QString ZVQwenVoiceVault::customModel() const { return settings_.value(kModelKey).toString(); }
void ZVQwenVoiceVault::setCustomModel(const QString& model) { settings_.setValue(kModelKey, model.trimmed()); }

}  // namespace zv::app::voice
