#pragma once
// The voice settings' model: the key field (never filled from the stored key), the endpoint and model fields,
// the connection test, saving with synchronisation to the account and removing the key, with the feedback line
// and what the view shows and enables. Whether a key is saved comes only from the core service's flag.
//
// Main thread. A save, test or removal runs as one task of this model; while one runs the three buttons are off.
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/voice/voice_client.hpp"
#include "app/voice/voice_sync.hpp"
#include "app/voice/voice_texts.hpp"
#include "app/voice/voice_vault.hpp"

namespace zv::app::voice {

// What the view shows and enables; a function of the model's state.
struct VoiceSettingsLook {
  QString caption;
  bool captionIsSuccess = false;
  QString badge;
  bool badgeIsSuccess = false;
  QString keyPlaceholder;
  QString saveLabel;
  bool saveEnabled = false;
  bool testEnabled = false;
  bool removeVisible = false;
  bool removeEnabled = false;
  bool resetVisible = false;
  QString footnote;
  bool operator==(const VoiceSettingsLook&) const = default;
};

struct VoiceSettingsState {
  bool hasKey = false;
  texts::SyncChannel channel = texts::SyncChannel::signedOut;
  QString keyInput;
  QString customEndpoint;
  QString customModel;
  bool isSaving = false;
  bool isTesting = false;
};
VoiceSettingsLook lookOf(const VoiceSettingsState& state);
// How the settings would reach the account: signed out without a token, else by the server address's scheme.
texts::SyncChannel syncChannel(const QString& accessToken, const QString& serverURL);

class VoiceSettingsModel : public QObject {
  Q_OBJECT

 public:
  // What the model reads and calls outside itself.
  struct Environment {
    const support::Property<bool>& hasConfiguredVoiceKey;
    const support::Property<QString>& accessToken;
    const support::Property<QString>& serverURL;
    ZVQwenVoiceVault vault;
    VoiceSettingsSaver save;
  };
  VoiceSettingsModel(Environment environment, ZVQwenVoiceClient::Options clientOptions = {},
                     QObject* parent = nullptr);

  // The fields' texts, as the user types them.
  support::Property<QString> keyInput;
  support::Property<QString> customEndpoint;
  support::Property<QString> customModel;
  support::Property<bool> showAdvanced{false};
  support::Property<bool> isSaving{false};
  support::Property<bool> isTesting{false};
  support::Property<std::optional<QString>> feedbackMessage;
  support::Property<bool> feedbackIsError{false};
  support::Property<bool> showRemoveConfirm{false};
  // Follows every change of the state above and of the core service's flags.
  support::Property<VoiceSettingsLook> look;

  // On every appearance of the view: the stored overrides into the fields (and the advanced section opened when
  // one is set).
  void loadStoredOverrides();
  void saveAndSync();
  void testConnection();
  // The remove button: asks for confirmation.
  void requestRemove() { showRemoveConfirm.set(true); }
  // "移除密钥" in the confirmation.
  void removeKey();
  void resetToDefaults();

 private:
  void refreshLook();
  void showFeedback(const QString& text, bool isError);
  // A typed endpoint the client would refuse says why; a blank one means the default.
  bool refusesTypedEndpoint();
  void showOutcome(const VoiceSyncOutcome& outcome, bool removed);
  static QCoro::Task<> runSave(support::TaskGuard<VoiceSettingsModel> self, std::optional<QString> newKey,
                               bool clearKey);
  static QCoro::Task<> runTest(support::TaskGuard<VoiceSettingsModel> self, QString key);
  static QCoro::Task<> reloadOverrides(support::TaskGuard<VoiceSettingsModel> self);

  Environment env_;
  ZVQwenVoiceClient client_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::voice
