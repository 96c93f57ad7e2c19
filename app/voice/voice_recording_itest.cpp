// A real recording: spoken words (espeak-ng, resampled by sox) played through pacat into a private PulseAudio
// server's null sink, whose monitor is the default source the microphone records. The file is a valid 16 kHz
// mono WAV, the meter rises above the silence floor while the words play, and the dictation recorder turns it
// into a draft through our loopback speech stand-in.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/platform/audio_recorder/pulse_microphone.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/pulse_test_support.hpp"
#include "app/support/testing.hpp"
#include "app/voice/speech_stand_in_test_support.hpp"
#include "app/voice/voice_pcm.hpp"
#include "app/voice/voice_recorder_controller.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice {
namespace {

using namespace std::chrono_literals;
using platform::testing::ChildProcess;
using support::testing::eventually;

quint32 u32(const QByteArray& b, int at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b[at + i]);
  return v;
}

class RecordingItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse_.ready()) << "the private PulseAudio server did not start";
    const std::string dir = scratch_.path().toStdString();
    raw_ = dir + "/speech.raw";
    const std::string make = "/usr/bin/espeak-ng -w " + dir + "/speech.wav 'hello, this is a voice input test' && "
                             "/usr/bin/sox " + dir + "/speech.wav -r 16000 -c 1 -b 16 -e signed-integer -t raw " +
                             raw_ + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "espeak-ng and sox made no speech";
    ASSERT_EQ(std::system(("PULSE_SERVER=" + pulse_.address() + " HOME=" + dir +
                           " /usr/bin/pactl set-default-source zvnull.monitor >/dev/null 2>&1").c_str()),
              0);
  }
  // Plays the words into the null sink; ends when they have been played.
  std::unique_ptr<ChildProcess> speak() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/pacat", "--playback", "--raw", "--format=s16le", "--rate=16000",
                                 "--channels=1", "--device=zvnull", raw_},
        std::vector<std::string>{"PULSE_SERVER=" + pulse_.address(), "HOME=" + scratch_.path().toStdString()});
  }

  platform::testing::PulseServer pulse_;
  QTemporaryDir scratch_;
  std::string raw_;
};

TEST_F(RecordingItest, SpokenWordsGiveAValidWavAndARisingMeter) {
  platform::PulseMicrophone microphone(pulse_.address());
  const QString path = scratch_.filePath("recording.wav");
  auto recorder = microphone.makeRecorder(path.toStdString(), {16000, 1});
  ASSERT_TRUE(recorder.has_value());
  ASSERT_TRUE((*recorder)->prepareToRecord());
  ASSERT_TRUE((*recorder)->record(60s));
  const auto levelNow = [&] {
    (*recorder)->updateMeters();
    return ZVVoiceRecorderController::level((*recorder)->averagePower(0));
  };
  ASSERT_TRUE(eventually([&] {
    support::testing::settle();
    return QFile(path).size() > 44 + 3200;
  })) << "nothing recorded";
  EXPECT_FLOAT_EQ(levelNow(), 0.04f) << "silence before the words";

  auto words = speak();
  float loudest = 0;
  EXPECT_TRUE(eventually([&] {
    loudest = std::max(loudest, levelNow());
    return loudest > 0.3f;
  })) << "the meter stayed at " << loudest;
  ASSERT_TRUE(words->waitForExit(20000).has_value());
  (*recorder)->stop();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray wav = file.readAll();
  ASSERT_GE(wav.size(), 44);
  EXPECT_EQ(wav.left(4), "RIFF");
  EXPECT_EQ(u32(wav, 4), static_cast<quint32>(wav.size() - 8));
  EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(wav, 20) & 0xffff, 1u) << "integer PCM";
  EXPECT_EQ(u32(wav, 20) >> 16, 1u) << "mono";
  EXPECT_EQ(u32(wav, 24), 16000u);
  EXPECT_EQ(u32(wav, 28), 32000u);
  EXPECT_EQ(u32(wav, 32), 0x100002u) << "2-byte frames of 16 bits";
  EXPECT_EQ(wav.mid(36, 4), "data");
  EXPECT_EQ(u32(wav, 40), static_cast<quint32>(wav.size() - 44));
  const auto samples = ZVQwenVoicePCM::ready(path);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), wav.size() - 44);
  EXPECT_GT(samples->size(), 32000) << "more than a second of sound";
}

TEST_F(RecordingItest, TheRecorderDictatesThroughTheStandIn) {
  testing::VoiceStore store;
  ZVQwenVoiceVault& vault = store.vault;
  ASSERT_TRUE(vault.saveAPIKey("sk-recording-01").has_value());
  testing::SpeechStandIn standIn;
  vault.setCustomEndpoint(standIn.endpoint().toString());
  platform::PulseMicrophone microphone(pulse_.address());
  ZVVoiceRecorderController controller(vault, microphone, {}, store.dir.path());

  controller.startRecording();
  ASSERT_EQ(controller.phase.get(), ZVVoiceRecorderController::Phase::recording);
  auto words = speak();
  EXPECT_TRUE(eventually([&] {
    const auto& l = controller.levels.get();
    return *std::max_element(l.begin(), l.end()) > 0.3f;
  })) << "the meter never showed the words";
  ASSERT_TRUE(words->waitForExit(20000).has_value());
  const QString file = controller.recordingPath();
  controller.stopAndTranscribe(ZVVoiceRecorderController::PostTranscribeAction::stayForEdit);
  ASSERT_TRUE(eventually([&] { return controller.phase.get() == ZVVoiceRecorderController::Phase::editing; }));
  EXPECT_EQ(controller.errorMessage.get(), std::nullopt);
  EXPECT_TRUE(controller.draftText.get().startsWith(QString::fromUtf8("听到 "))) << controller.draftText.get().toStdString();
  ASSERT_EQ(standIn.requests().size(), 1);
  EXPECT_GT(testing::audioOf(standIn.requests()[0])->peak, 1000) << "the words reached the service";
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace zv::app::voice
