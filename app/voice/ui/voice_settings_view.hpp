#pragma once
// The voice settings: the speech key, the advanced model and endpoint fields, the connection test, saving with
// synchronisation and removing the key, as a card (the settings window's voice tab) or plain. It shows and
// changes only its model; the model reaches the keychain, the speech service and the account.
#include <QWidget>

#include "app/voice/voice_settings_model.hpp"

class QLineEdit;
class QMessageBox;

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::voice::ui {

class VoiceSettingsView : public QWidget {
  Q_OBJECT

 public:
  VoiceSettingsView(VoiceSettingsModel& model, bool isEmbeddedCard, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void showLook(const VoiceSettingsLook& look);
  void showFeedback();
  void showRemoveConfirm(bool shown);

  VoiceSettingsModel& model_;
  bool isEmbeddedCard_;
  ui_kit::QXLabel* caption_;
  ui_kit::QXLabel* badge_;
  QLineEdit* keyField_;
  ui_kit::QXFilledButton* advancedToggle_;
  QWidget* advanced_;
  QLineEdit* modelField_;
  QLineEdit* endpointField_;
  ui_kit::QXFilledButton* reset_;
  ui_kit::QXFilledButton* save_;
  ui_kit::QXFilledButton* test_;
  ui_kit::QXFilledButton* remove_;
  ui_kit::QXLabel* feedback_;
  ui_kit::QXLabel* footnote_;
  QMessageBox* confirm_ = nullptr;
};

}  // namespace zv::app::voice::ui
