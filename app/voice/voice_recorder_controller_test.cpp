// The dictation recorder on a virtual clock with a microphone double, recognising through our loopback speech
// stand-in: the meter and its 60 s cap, the drafts, the commit actions, reset, and what becomes of the files.
#include "app/voice/voice_recorder_controller.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "app/platform/audio_recorder/fake_microphone.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"
#include "app/voice/speech_stand_in_test_support.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice {
namespace {

using namespace std::chrono_literals;
using Phase = ZVVoiceRecorderController::Phase;
using Action = ZVVoiceRecorderController::PostTranscribeAction;
using support::testing::eventually;

struct RecorderFixture : ::testing::Test, testing::VoiceStore {
  RecorderFixture() {
    vault.setCustomEndpoint(standIn.endpoint().toString());
    microphone.samples = std::string(16000, '\x10');  // 0.5 s of a steady level
    standIn.script([this](const testing::StandInRequest&) { return testing::StandInAnswer{200, answer}; });
  }
  void storeKey() { ASSERT_TRUE(vault.saveAPIKey("sk-recorder-01").has_value()); }
  bool fileExists(const QString& path) const { return QFileInfo::exists(path); }
  // Records, stops with action and waits for the transcription to end.
  void dictate(Action action, ZVVoiceRecorderController::CommitHandler commit = {}) {
    controller.startRecording();
    ASSERT_EQ(controller.phase.get(), Phase::recording);
    controller.stopAndTranscribe(action, std::move(commit));
    ASSERT_TRUE(eventually([&] { return controller.phase.get() != Phase::transcribing; }));
  }

  platform::FakeMicrophone microphone;
  testing::SpeechStandIn standIn;
  QByteArray answer = R"({"output":{"text":"你好"}})";
  QTemporaryDir temp;
  ZVVoiceRecorderController controller{vault, microphone, {}, temp.path()};
};

TEST_F(RecorderFixture, WithoutAKeyItNeverAsksForTheMicrophone) {
  microphone.status = platform::MicrophoneAccess::notDetermined;
  controller.startRecording();
  EXPECT_EQ(controller.phase.get(), Phase::editing);
  EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::missingKey));
  EXPECT_EQ(microphone.accessRequests, 0);
  EXPECT_TRUE(microphone.paths.empty());
}

TEST_F(RecorderFixture, RefusedMicrophoneAndFailingRecorder) {
  storeKey();
  microphone.status = platform::MicrophoneAccess::notDetermined;
  microphone.userAllows = false;
  controller.startRecording();
  EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::microphoneDenied));
  EXPECT_EQ(microphone.accessRequests, 1);
  microphone.status = platform::MicrophoneAccess::authorized;
  for (bool* refusal : {&microphone.refuseCreate, &microphone.refusePrepare, &microphone.refuseRecord}) {
    *refusal = true;
    controller.startRecording();
    EXPECT_EQ(controller.phase.get(), Phase::editing);
    EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::capture));
    EXPECT_TRUE(controller.recordingPath().isEmpty());
    *refusal = false;
  }
  for (const auto& path : microphone.paths) EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST_F(RecorderFixture, TheMeterOnAVirtualClockAndTheSixtySecondCap) {
  storeKey();
  support::VirtualClock clock;
  int restored = 0;
  controller.onRestorePlaybackSession = [&] { ++restored; };
  microphone.power = -160;
  controller.startRecording();
  ASSERT_EQ(controller.phase.get(), Phase::recording);
  EXPECT_EQ(microphone.durations.back(), 60000ms);
  const QString path = controller.recordingPath();
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("zvremote-voice-"));
  EXPECT_TRUE(path.endsWith(".wav"));
  EXPECT_EQ(controller.levels.get(), std::vector<float>(32, 0.0f));

  clock.advance(49ms);
  EXPECT_EQ(controller.levels.get().back(), 0.0f);
  clock.advance(1ms);
  EXPECT_FLOAT_EQ(controller.levels.get().back(), 0.04f) << "silence at -160 dB is the floor";
  microphone.power = -7;
  clock.advance(950ms);
  EXPECT_EQ(controller.elapsedSeconds.get(), 1) << "20 ticks";
  EXPECT_FLOAT_EQ(controller.levels.get().back(), 1.0f);
  EXPECT_FLOAT_EQ(ZVVoiceRecorderController::level(-29.5f), 0.5f);

  clock.advance(58950ms);  // the 1199th tick
  EXPECT_EQ(controller.phase.get(), Phase::recording);
  EXPECT_EQ(controller.elapsedSeconds.get(), 59);
  clock.advance(50ms);  // the 1200th stops the recording by itself
  EXPECT_NE(controller.phase.get(), Phase::recording);
  EXPECT_EQ(microphone.running, 0);
  EXPECT_EQ(restored, 2) << "once for the capture's own start, once at the cap";
  ASSERT_TRUE(eventually([&] { return controller.phase.get() == Phase::editing; }));
  EXPECT_EQ(controller.draftText.get(), QString::fromUtf8("你好"));
  EXPECT_EQ(controller.elapsedSeconds.get(), 60);
  EXPECT_FALSE(QFileInfo::exists(path)) << "the recording goes once it was recognised";
  EXPECT_EQ(standIn.requests().size(), 1);
}

TEST_F(RecorderFixture, DraftsAppendAndCommitsTrimAndReset) {
  storeKey();
  dictate(Action::stayForEdit);
  answer = R"({"output":{"text":"世界"}})";
  dictate(Action::stayForEdit);
  EXPECT_EQ(controller.draftText.get(), QString::fromUtf8("你好世界")) << "no separator";
  controller.draftText.set("   ");
  dictate(Action::stayForEdit);
  EXPECT_EQ(controller.draftText.get(), QString::fromUtf8("世界")) << "a blank draft is replaced";

  std::vector<std::pair<QString, bool>> commits;
  const auto commit = [&](const QString& text, bool pressReturn) { commits.emplace_back(text, pressReturn); };
  controller.draftText.set("   ");
  controller.stopAndTranscribe(Action::commitInsertAndReturn, commit);
  EXPECT_TRUE(commits.empty()) << "a blank draft commits nothing";
  controller.draftText.set("  ls -la \n");
  controller.stopAndTranscribe(Action::commitInsertAndReturn, commit);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0], std::make_pair(QString("ls -la"), true));
  EXPECT_EQ(controller.phase.get(), Phase::idle);
  EXPECT_EQ(controller.draftText.get(), "");

  dictate(Action::commitInsertOnly, commit);
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[1], std::make_pair(QString::fromUtf8("世界"), false));
  EXPECT_EQ(controller.phase.get(), Phase::idle);
}

TEST_F(RecorderFixture, FailuresShowTheirTextAndResetDropsALateResult) {
  storeKey();
  microphone.samples = std::string(3000, '\x10');
  dictate(Action::stayForEdit);
  EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::tooShort));
  microphone.samples = std::string(16000, '\x10');
  answer = R"({"code":"InvalidApiKey"})";
  dictate(Action::stayForEdit);
  EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::forbidden));

  // The service holds its answer; reset() drops whatever comes later, and the file still goes.
  standIn.script([](const testing::StandInRequest&) { return testing::StandInAnswer{200, {}, {}, true, true}; });
  controller.startRecording();
  const QString path = controller.recordingPath();
  controller.stopAndTranscribe(Action::stayForEdit);
  ASSERT_TRUE(eventually([&] { return standIn.requests().size() == 2; }));
  controller.reset();
  EXPECT_EQ(controller.phase.get(), Phase::idle);
  standIn.release();
  ASSERT_TRUE(eventually([&] { return !QFileInfo::exists(path); }));
  support::testing::settle();
  EXPECT_EQ(controller.phase.get(), Phase::idle);
  EXPECT_EQ(controller.errorMessage.get(), std::nullopt);
}

TEST_F(RecorderFixture, ANewRecordingEndsTheRunningOneAndRemovesItsFile) {
  storeKey();
  controller.startRecording();
  const QString first = controller.recordingPath();
  ASSERT_TRUE(QFileInfo::exists(first));
  controller.startRecording();
  EXPECT_EQ(controller.phase.get(), Phase::recording);
  EXPECT_NE(controller.recordingPath(), first);
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_EQ(microphone.running, 1);
  const QString second = controller.recordingPath();
  controller.reset();
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_EQ(microphone.running, 0);
  // Stopped without a key any more: the recording goes, and the missing-key text shows.
  controller.startRecording();
  const QString third = controller.recordingPath();
  vault.deleteAPIKey();
  controller.stopAndTranscribe(Action::stayForEdit);
  EXPECT_EQ(controller.errorMessage.get(), errorDescription(ZVVoiceInputError::missingKey));
  EXPECT_FALSE(QFileInfo::exists(third));
}

}  // namespace
}  // namespace zv::app::voice
