// The dictation bar over its controller with a microphone double: the button records and stops, the meter and
// the seconds show only while recording, errors show their text, and the commit buttons hand the draft over.
#include "app/voice/ui/voice_recorder_bar.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/platform/audio_recorder/fake_microphone.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice::ui {
namespace {

using Phase = ZVVoiceRecorderController::Phase;

TEST(VoiceRecorderBarView, RecordsStopsAndCommits) {
  voice::testing::VoiceStore store;
  ZVQwenVoiceVault& vault = store.vault;
  platform::FakeMicrophone microphone;
  ZVVoiceRecorderController controller(vault, microphone, {}, store.dir.path());
  std::vector<std::pair<QString, bool>> commits;
  VoiceRecorderBar bar(controller, [&](const QString& t, bool r) { commits.emplace_back(t, r); });
  bar.show();
  auto* mic = bar.findChild<ui_kit::QXFilledButton*>("voiceMicButton");
  auto* error = bar.findChild<QLabel*>("voiceError");

  EXPECT_FALSE(error->isVisible());
  QTest::mouseClick(mic, Qt::LeftButton);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), errorDescription(ZVVoiceInputError::missingKey));

  ASSERT_TRUE(vault.saveAPIKey("sk-bar-key-0001").has_value());
  QTest::mouseClick(mic, Qt::LeftButton);
  EXPECT_EQ(controller.phase.get(), Phase::recording);
  EXPECT_EQ(mic->text(), QString::fromUtf8("停止并识别"));
  EXPECT_TRUE(bar.findChild<QWidget*>("voiceLevelMeter")->isVisible());
  EXPECT_EQ(bar.findChild<QLabel*>("voiceElapsed")->text(), "0:00");
  EXPECT_FALSE(error->isVisible());
  controller.reset();
  EXPECT_FALSE(bar.findChild<QWidget*>("voiceLevelMeter")->isVisible());

  // A draft being edited goes to the host with Return when asked.
  controller.draftText.set("  echo hi ");
  controller.phase.set(Phase::editing);
  QTest::mouseClick(bar.findChild<QAbstractButton*>("voiceInsertReturnButton"), Qt::LeftButton);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0], std::make_pair(QString("echo hi"), true));
  EXPECT_EQ(bar.findChild<QLineEdit*>("voiceDraft")->text(), "");
}

}  // namespace
}  // namespace zv::app::voice::ui
