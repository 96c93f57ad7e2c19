#include "app/voice/voice_recorder_controller.hpp"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "app/support/posted_result.hpp"
#include "app/voice/voice_pcm.hpp"
#include "app/voice/voice_texts.hpp"

namespace zv::app::voice {
namespace {

constexpr float kPowerWithoutRecorder = -28.0f;

void removeFile(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);  // a file already gone is no failure
}

bool isCommit(ZVVoiceRecorderController::PostTranscribeAction action) {
  return action != ZVVoiceRecorderController::PostTranscribeAction::stayForEdit;
}

}  // namespace

ZVVoiceRecorderController::ZVVoiceRecorderController(ZVQwenVoiceVault& vault, platform::Microphone& microphone,
                                                     ZVQwenVoiceClient::Options clientOptions, QString tempFolder,
                                                     QObject* parent)
    : QObject(parent),
      vault_(vault),
      microphone_(microphone),
      client_(std::move(clientOptions)),
      tempFolder_(tempFolder.isEmpty() ? QDir::tempPath() : std::move(tempFolder)),
      reader_(std::make_unique<support::SerialQueue>("zv-voice-read")) {}

ZVVoiceRecorderController::~ZVVoiceRecorderController() {
  tasks_.cancelAll();
  if (transcribeCancel_) transcribeCancel_->cancel();
  recorder_.reset();
  removeFile(recordingPath_);
}

float ZVVoiceRecorderController::level(float averagePowerDb) {
  return std::clamp((averagePowerDb + 52.0f) / 45.0f, 0.04f, 1.0f);
}

void ZVVoiceRecorderController::failToEditing(const QString& text) {
  errorMessage.set(text);
  phase.set(Phase::editing);
}

void ZVVoiceRecorderController::startRecording() {
  errorMessage.set(std::nullopt);
  const auto key = vault_.readAPIKey();
  if (!key || key->isEmpty()) {
    failToEditing(errorDescription(ZVVoiceInputError::missingKey));
    return;
  }
  // Asking runs on the main thread; the desktop's sound server asks nothing, a double may say no.
  const bool granted = microphone_.access() == platform::MicrophoneAccess::authorized ||
                       (microphone_.access() == platform::MicrophoneAccess::notDetermined &&
                        microphone_.requestAccess());
  if (!granted) {
    failToEditing(errorDescription(ZVVoiceInputError::microphoneDenied));
    return;
  }
  beginCapture();
}

void ZVVoiceRecorderController::beginCapture() {
  stopCapture();
  // A capture that was running gives way: its file goes with it.
  removeFile(std::exchange(recordingPath_, QString()));
  const QString path = QDir(tempFolder_).filePath(
      QStringLiteral("zvremote-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
      QStringLiteral(".wav"));
  auto made = microphone_.makeRecorder(path.toStdString(), platform::AudioRecordingSettings{16000, 1});
  std::unique_ptr<platform::AudioRecorder> recorder = made ? std::move(*made) : nullptr;
  if (!recorder || !recorder->prepareToRecord() || !recorder->record(kRecordingLimit)) {
    recorder.reset();
    removeFile(path);
    stopCapture();
    failToEditing(errorDescription(ZVVoiceInputError::capture));
    return;
  }
  recordingPath_ = path;
  recorder_ = std::move(recorder);
  levels.set(std::vector<float>(kLevelCount, 0.0f));
  elapsedSeconds.set(0);
  activeOp_ = QUuid::createUuid();
  phase.set(Phase::recording);
  support::cancelAndClear(meterTask_);
  meterTask_ = tasks_.spawn(this, &ZVVoiceRecorderController::runMeter, activeOp_);
}

QCoro::Task<> ZVVoiceRecorderController::runMeter(support::TaskGuard<ZVVoiceRecorderController> self, QUuid op) {
  for (int tick = 0;; ++tick) {
    co_await self.sleep(kMeterInterval);
    if (!self || self->activeOp_ != op || self->phase.get() != Phase::recording) co_return;
    float power = kPowerWithoutRecorder;
    if (self->recorder_) {
      self->recorder_->updateMeters();
      power = self->recorder_->averagePower(0);
    }
    self->levels.update([&](std::vector<float>& l) {
      l.erase(l.begin());
      l.push_back(level(power));
    });
    self->elapsedSeconds.set(static_cast<int>((tick + 1) * kMeterInterval / std::chrono::seconds(1)));
    if (tick == kMeterTicksLimit - 1) {
      self->stopAndTranscribe(PostTranscribeAction::stayForEdit);
      co_return;
    }
  }
}

void ZVVoiceRecorderController::stopCapture() {
  support::cancelAndClear(meterTask_);
  if (recorder_) {
    recorder_->stop();
    recorder_.reset();
  }
  if (onRestorePlaybackSession) onRestorePlaybackSession();
}

void ZVVoiceRecorderController::stopAndTranscribe(PostTranscribeAction action, CommitHandler onCommit) {
  if (!onCommit) onCommit = [](const QString&, bool) {};
  if (phase.get() == Phase::editing) {
    const QString trimmed = draftText.get().trimmed();
    if (trimmed.isEmpty() || !isCommit(action)) return;
    onCommit(trimmed, action == PostTranscribeAction::commitInsertAndReturn);
    reset();
    return;
  }
  if (phase.get() != Phase::recording) return;
  const QUuid op = activeOp_;
  const QString path = std::exchange(recordingPath_, QString());
  stopCapture();
  const auto key = vault_.readAPIKey();
  if (!key || key->isEmpty()) {
    removeFile(path);
    failToEditing(errorDescription(ZVVoiceInputError::missingKey));
    return;
  }
  phase.set(Phase::transcribing);
  errorMessage.set(std::nullopt);
  support::cancelAndClear(transcribeTask_);
  if (transcribeCancel_) transcribeCancel_->cancel();
  transcribeCancel_ = CancelToken::make();
  transcribeTask_ = tasks_.spawn(this, &ZVVoiceRecorderController::runTranscription, path, *key,
                                 vault_.customEndpoint(), vault_.customModel(), op, action, std::move(onCommit),
                                 transcribeCancel_);
}

QCoro::Task<> ZVVoiceRecorderController::runTranscription(support::TaskGuard<ZVVoiceRecorderController> self,
                                                          QString path, QString key, QString endpoint, QString model,
                                                          QUuid op, PostTranscribeAction action,
                                                          CommitHandler onCommit,
                                                          std::shared_ptr<CancelToken> cancel) {
  // The file goes on every way out, also when the controller is gone or the work was abandoned.
  const std::shared_ptr<void> removeAtEnd(nullptr, [path](void*) { removeFile(path); });
  if (!self || path.isEmpty()) co_return;
  auto posted = support::postedResult<VoiceResult<QByteArray>>(
      self.get(), [path] { return ZVQwenVoicePCM::ready(path); });
  self->reader_->post(std::move(posted.first));
  auto samples = co_await posted.second;
  if (!self || !samples) co_return;
  VoiceResult<QString> transcript = std::unexpected(VoiceError(Cancelled{}));
  if (!*samples) {
    transcript = std::unexpected(samples->error());
  } else if (!cancel->isCancelled()) {
    const ZVQwenVoiceClient client = self->client_;
    QByteArray audio = std::move(**samples);
    transcript = co_await client.transcribe(std::move(audio), key, endpoint, model, cancel);
    if (!self) co_return;
  }
  if (cancel->isCancelled() || self->activeOp_ != op) co_return;
  if (!transcript) {
    if (isCancelled(transcript.error())) co_return;
    self->failToEditing(errorDescription(transcript.error(), texts::kRecognitionFallback));
    co_return;
  }
  const QString current = self->draftText.get();
  const QString draft = current.trimmed().isEmpty() ? *transcript : current + *transcript;
  self->draftText.set(draft);
  if (!isCommit(action)) {
    self->phase.set(Phase::editing);
    co_return;
  }
  onCommit(draft, action == PostTranscribeAction::commitInsertAndReturn);
  self->reset();
}

void ZVVoiceRecorderController::reset() {
  activeOp_ = QUuid::createUuid();
  support::cancelAndClear(transcribeTask_);
  if (transcribeCancel_) transcribeCancel_->cancel();
  stopCapture();
  removeFile(std::exchange(recordingPath_, QString()));
  draftText.set(QString());
  errorMessage.set(std::nullopt);
  elapsedSeconds.set(0);
  phase.set(Phase::idle);
}

}  // namespace zv::app::voice
