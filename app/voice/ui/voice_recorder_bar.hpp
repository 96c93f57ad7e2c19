#pragma once
// The dictation bar a session view hosts: the microphone button (record, stop), the level meter and the seconds
// while recording, the draft to edit, the error line, and the two commit buttons (insert, insert and Return).
// What is committed goes to the host's commit handler; the bar changes nothing but its controller.
#include <QWidget>

#include "app/voice/voice_recorder_controller.hpp"

class QLineEdit;

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::voice::ui {

class VoiceRecorderBar : public QWidget {
  Q_OBJECT

 public:
  VoiceRecorderBar(ZVVoiceRecorderController& controller, ZVVoiceRecorderController::CommitHandler onCommit,
                   QWidget* parent = nullptr);

 private:
  void showPhase();

  ZVVoiceRecorderController& controller_;
  ZVVoiceRecorderController::CommitHandler onCommit_;
  ui_kit::QXFilledButton* mic_;
  QWidget* meter_;
  ui_kit::QXLabel* elapsed_;
  QLineEdit* draft_;
  ui_kit::QXFilledButton* insert_;
  ui_kit::QXFilledButton* insertReturn_;
  ui_kit::QXLabel* error_;
};

}  // namespace zv::app::voice::ui
