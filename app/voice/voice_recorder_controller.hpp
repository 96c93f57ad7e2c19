#pragma once
// The dictation recorder: records one short utterance from the microphone into a temporary 16 kHz mono WAV
// file, publishes a level meter and the elapsed seconds while recording, has the recording recognised, and keeps
// the text as an editable draft or hands it to a commit handler (with or without Return after it).
//
// Main thread. Every piece of asynchronous work remembers the operation it was started under and changes the
// published state only while that operation is still the current one; reset() and every new capture start a new
// operation. The temporary recording never outlives the work on it.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "app/platform/audio_recorder/audio_recorder.hpp"
#include "app/support/property.hpp"
#include "app/support/serial_queue.hpp"
#include "app/support/task.hpp"
#include "app/voice/voice_client.hpp"
#include "app/voice/voice_vault.hpp"

namespace zv::app::voice {

class ZVVoiceRecorderController : public QObject {
  Q_OBJECT

 public:
  enum class Phase : std::uint8_t { idle, recording, transcribing, editing };
  enum class PostTranscribeAction : std::uint8_t { stayForEdit, commitInsertOnly, commitInsertAndReturn };
  // Receives the text and whether Return is to follow it.
  using CommitHandler = std::function<void(const QString& text, bool pressReturn)>;

  static constexpr int kLevelCount = 32;
  static constexpr auto kMeterInterval = std::chrono::milliseconds(50);
  static constexpr auto kRecordingLimit = std::chrono::milliseconds(60000);
  static constexpr int kMeterTicksLimit = static_cast<int>(kRecordingLimit / kMeterInterval);

  // tempFolder: where recordings go (the user's temporary folder by default).
  ZVVoiceRecorderController(ZVQwenVoiceVault& vault, platform::Microphone& microphone,
                            ZVQwenVoiceClient::Options clientOptions = {}, QString tempFolder = {},
                            QObject* parent = nullptr);
  ~ZVVoiceRecorderController() override;

  support::Property<Phase> phase{Phase::idle};
  support::Property<std::vector<float>> levels{std::vector<float>(kLevelCount, 0.0f)};
  // The owner may also set it: the user edits the draft.
  support::Property<QString> draftText;
  support::Property<std::optional<QString>> errorMessage;
  support::Property<int> elapsedSeconds{0};
  // Called after every stop of the microphone recorder.
  std::function<void()> onRestorePlaybackSession;

  // Starts a recording when a key is stored (a recording that runs is ended and its file removed first);
  // otherwise shows the missing-key text.
  void startRecording();
  // Recording: stops and transcribes. Editing: commits the trimmed draft unless it is blank or action is
  // stayForEdit. Otherwise nothing.
  void stopAndTranscribe(PostTranscribeAction action, CommitHandler onCommit = {});
  // Abandons everything and returns to idle.
  void reset();

  // The level a meter tick shows for an average power in dB (clamped to 0.04 ... 1).
  static float level(float averagePowerDb);
  // The recording that belongs to the controller now (empty when none), for tests.
  QString recordingPath() const { return recordingPath_; }

 private:
  void beginCapture();
  void stopCapture();
  void failToEditing(const QString& text);
  static QCoro::Task<> runMeter(support::TaskGuard<ZVVoiceRecorderController> self, QUuid op);
  static QCoro::Task<> runTranscription(support::TaskGuard<ZVVoiceRecorderController> self, QString path,
                                        QString key, QString endpoint, QString model, QUuid op,
                                        PostTranscribeAction action, CommitHandler onCommit,
                                        std::shared_ptr<CancelToken> cancel);

  ZVQwenVoiceVault& vault_;
  platform::Microphone& microphone_;
  ZVQwenVoiceClient client_;
  QString tempFolder_;
  std::unique_ptr<platform::AudioRecorder> recorder_;
  QString recordingPath_;
  QUuid activeOp_ = QUuid::createUuid();
  support::TaskHandle meterTask_;
  support::TaskHandle transcribeTask_;
  std::shared_ptr<CancelToken> transcribeCancel_;
  std::unique_ptr<support::SerialQueue> reader_;  // reads recordings off the main thread
  support::TaskSet tasks_;
};

}  // namespace zv::app::voice
