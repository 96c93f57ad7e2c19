#include "app/voice/voice_settings_model.hpp"

#include <QUrl>

namespace zv::app::voice {

VoiceSettingsLook lookOf(const VoiceSettingsState& s) {
  const bool keyBlank = s.keyInput.trimmed().isEmpty();
  const bool busy = s.isSaving || s.isTesting;
  const bool actionable = !busy && (s.hasKey || !keyBlank);
  VoiceSettingsLook look;
  look.caption = texts::statusCaption(s.hasKey, s.channel);
  look.captionIsSuccess = s.hasKey;
  look.badge = texts::badge(s.hasKey);
  look.badgeIsSuccess = s.hasKey;
  look.keyPlaceholder = texts::keyPlaceholder(s.hasKey);
  look.saveLabel = texts::saveLabel(s.hasKey, keyBlank);
  look.saveEnabled = actionable;
  look.testEnabled = actionable;
  look.removeVisible = s.hasKey;
  look.removeEnabled = s.hasKey && !busy;
  look.resetVisible = !s.customEndpoint.isEmpty() || !s.customModel.isEmpty();
  look.footnote = texts::footnote(s.channel);
  return look;
}

texts::SyncChannel syncChannel(const QString& accessToken, const QString& serverURL) {
  if (accessToken.trimmed().isEmpty()) return texts::SyncChannel::signedOut;
  return QUrl(serverURL.trimmed()).scheme().toLower() == u"https" ? texts::SyncChannel::encrypted
                                                                  : texts::SyncChannel::plainLoopback;
}

VoiceSettingsModel::VoiceSettingsModel(Environment environment, ZVQwenVoiceClient::Options clientOptions,
                                       QObject* parent)
    : QObject(parent), env_(std::move(environment)), client_(std::move(clientOptions)) {
  customEndpoint.set(env_.vault.customEndpoint());
  customModel.set(env_.vault.customModel());
  const auto refresh = [this](const auto&) { refreshLook(); };
  for (auto* p : {&keyInput, &customEndpoint, &customModel}) p->observe(this, refresh);
  for (auto* p : {&isSaving, &isTesting}) p->observe(this, refresh);
  env_.hasConfiguredVoiceKey.observe(this, refresh);
  env_.accessToken.observe(this, refresh);
  env_.serverURL.observe(this, refresh);
  refreshLook();
}

void VoiceSettingsModel::refreshLook() {
  look.set(lookOf(VoiceSettingsState{env_.hasConfiguredVoiceKey.get(),
                                     syncChannel(env_.accessToken.get(), env_.serverURL.get()), keyInput.get(),
                                     customEndpoint.get(), customModel.get(), isSaving.get(), isTesting.get()}));
}

void VoiceSettingsModel::showFeedback(const QString& text, bool isError) {
  feedbackIsError.set(isError);
  feedbackMessage.set(text);
}

bool VoiceSettingsModel::refusesTypedEndpoint() {
  if (customEndpoint.get().trimmed().isEmpty()) return false;
  auto url = ZVQwenVoiceClient::resolvedEndpointURL(customEndpoint.get());
  if (url) return false;
  showFeedback(errorDescription(url.error(), QString()), true);
  return true;
}

void VoiceSettingsModel::loadStoredOverrides() {
  customEndpoint.set(env_.vault.customEndpoint());
  customModel.set(env_.vault.customModel());
  if (!customEndpoint.get().isEmpty() || !customModel.get().isEmpty()) showAdvanced.set(true);
  tasks_.spawn(this, &VoiceSettingsModel::reloadOverrides);
}

QCoro::Task<> VoiceSettingsModel::reloadOverrides(support::TaskGuard<VoiceSettingsModel> self) {
  co_await self.sleep(std::chrono::milliseconds(0));
  if (!self) co_return;
  self->customEndpoint.set(self->env_.vault.customEndpoint());
  self->customModel.set(self->env_.vault.customModel());
}

void VoiceSettingsModel::saveAndSync() {
  feedbackMessage.set(std::nullopt);
  std::optional<QString> newKey;
  if (!keyInput.get().trimmed().isEmpty()) {
    auto key = ZVQwenVoiceClient::validatedKey(keyInput.get());
    if (!key) return showFeedback(errorDescription(key.error(), QString()), true);
    newKey = *key;
  }
  if (refusesTypedEndpoint()) return;
  isSaving.set(true);
  tasks_.spawn(this, &VoiceSettingsModel::runSave, newKey, false);
}

void VoiceSettingsModel::removeKey() {
  showRemoveConfirm.set(false);
  isSaving.set(true);
  feedbackMessage.set(std::nullopt);
  tasks_.spawn(this, &VoiceSettingsModel::runSave, std::optional<QString>(), true);
}

QCoro::Task<> VoiceSettingsModel::runSave(support::TaskGuard<VoiceSettingsModel> self, std::optional<QString> newKey,
                                          bool clearKey) {
  // The fields as they stand when the task runs.
  const QString endpoint = self->customEndpoint.get();
  const QString model = self->customModel.get();
  const VoiceSettingsSaver save = self->env_.save;
  const VoiceSyncOutcome outcome = co_await save(std::move(newKey), clearKey, endpoint, model);
  if (!self) co_return;
  self->showOutcome(outcome, clearKey);
  self->isSaving.set(false);
}

void VoiceSettingsModel::showOutcome(const VoiceSyncOutcome& outcome, bool removed) {
  switch (outcome.kind) {
    case VoiceSyncOutcome::Kind::synced:
      keyInput.set(QString());
      showFeedback(texts::syncedText(removed, outcome.encrypted ? texts::SyncChannel::encrypted
                                                                : texts::SyncChannel::plainLoopback),
                   false);
      return;
    case VoiceSyncOutcome::Kind::savedHereOnly:
      keyInput.set(QString());
      showFeedback(texts::savedHereOnlyText(removed, outcome.signedOut), false);
      return;
    case VoiceSyncOutcome::Kind::failed:
      showFeedback(outcome.failure, true);
      return;
  }
}

void VoiceSettingsModel::testConnection() {
  feedbackMessage.set(std::nullopt);
  QString key;
  if (!keyInput.get().trimmed().isEmpty()) {
    auto typed = ZVQwenVoiceClient::validatedKey(keyInput.get());
    if (!typed) return showFeedback(errorDescription(typed.error(), QString()), true);
    key = *typed;
  } else {
    const auto stored = env_.vault.readAPIKey();
    if (!stored || stored->isEmpty()) return showFeedback(errorDescription(ZVVoiceInputError::missingKey), true);
    key = *stored;
  }
  if (refusesTypedEndpoint()) return;
  isTesting.set(true);
  tasks_.spawn(this, &VoiceSettingsModel::runTest, key);
}

QCoro::Task<> VoiceSettingsModel::runTest(support::TaskGuard<VoiceSettingsModel> self, QString key) {
  const QString endpoint = self->customEndpoint.get();
  const QString model = self->customModel.get();
  const ZVQwenVoiceClient client = self->client_;
  const auto result = co_await client.testConnection(key, endpoint, model);
  if (!self) co_return;
  if (result) {
    self->showFeedback(texts::kTestPassed, false);
  } else {
    self->showFeedback(errorDescription(result.error(), errorDescription(ZVVoiceInputError::unreachable)), true);
  }
  self->isTesting.set(false);
}

void VoiceSettingsModel::resetToDefaults() {
  customEndpoint.set(QString());
  customModel.set(QString());
}

}  // namespace zv::app::voice
