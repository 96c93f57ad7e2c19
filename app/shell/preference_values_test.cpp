// The preferences' stored forms: raw values matched exactly, the received-files folder as loaded and as the file
// tools read it, the preset's clamp, the terminal switch, and when the machine is held awake.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/shell/preference_values.hpp"

namespace zv::app::shell {
namespace {

TEST(PreferenceValues, RawValuesMatchExactly) {
  EXPECT_EQ(keepAwakePolicyFromRaw("never"), KeepAwakePolicy::never);
  EXPECT_EQ(keepAwakePolicyFromRaw("ac_only"), KeepAwakePolicy::acPowerOnly);
  EXPECT_EQ(keepAwakePolicyFromRaw("always"), KeepAwakePolicy::always);
  for (const char* other : {"Always", "AC_ONLY", "", " never", "sometimes"}) {
    EXPECT_FALSE(keepAwakePolicyFromRaw(QString::fromLatin1(other))) << other;
  }
  EXPECT_EQ(closeWindowActionFromRaw("quit_app"), CloseWindowAction::quitApp);
  EXPECT_EQ(closeWindowActionFromRaw("hide_to_menubar"), CloseWindowAction::hideToMenuBar);
  EXPECT_FALSE(closeWindowActionFromRaw("Quit_App"));
  for (const auto p : {KeepAwakePolicy::never, KeepAwakePolicy::acPowerOnly, KeepAwakePolicy::always}) {
    EXPECT_EQ(keepAwakePolicyFromRaw(rawValue(p)), p);
  }
}

TEST(PreferenceValues, TheStoredPresetIsClampedAndDefaultsToBalanced) {
  const struct {
    QVariant stored;
    int preset;
  } cases[] = {{QVariant(), 1}, {QVariant(0), 0}, {QVariant(2), 2}, {QVariant(300), 255},
               {QVariant(-4), 0}, {QVariant("300"), 255}, {QVariant("abc"), 1}};
  for (const auto& c : cases) EXPECT_EQ(loadedStreamPreset(c.stored), c.preset) << c.stored.toString().toStdString();
}

TEST(PreferenceValues, KeepAwakeFollowsThePolicyAndThePowerSource) {
  EXPECT_FALSE(keepAwakeWanted(KeepAwakePolicy::never, true));
  EXPECT_TRUE(keepAwakeWanted(KeepAwakePolicy::always, false));
  EXPECT_TRUE(keepAwakeWanted(KeepAwakePolicy::acPowerOnly, true));
  EXPECT_FALSE(keepAwakeWanted(KeepAwakePolicy::acPowerOnly, false));
  EXPECT_TRUE(keepAwakeWanted(KeepAwakePolicy::acPowerOnly, std::nullopt)) << "no power information counts as mains";
}

class ReceiveFolder : public ::testing::Test {
 protected:
  QTemporaryDir home;
  QTemporaryDir config;
  QSettings settings{config.filePath("s.ini"), QSettings::IniFormat};
};

TEST_F(ReceiveFolder, ABlankStoredPathGivesTheDefaultWhichIsCreated) {
  const QString fallback = home.filePath("Downloads/ZVRemote");
  EXPECT_EQ(loadedReceiveFolderPath(QVariant(), home.path()), fallback);
  EXPECT_EQ(loadedReceiveFolderPath(QVariant("   "), home.path()), fallback);
  EXPECT_EQ(loadedReceiveFolderPath(QVariant(" /srv/in "), home.path()), " /srv/in ") << "as stored";

  settings.setValue(kReceiveFilesPathKey, "  \n");
  EXPECT_EQ(currentReceiveFolderPath(settings, home.path()), fallback);
  EXPECT_TRUE(QFileInfo(fallback).isDir());
}

TEST_F(ReceiveFolder, TheFileToolsExpandATildeAndStillAnswerWhenTheFolderCannotBeMade) {
  settings.setValue(kReceiveFilesPathKey, "  ~/Shared/In  ");
  EXPECT_EQ(currentReceiveFolderPath(settings, home.path()), home.filePath("Shared/In"));
  EXPECT_TRUE(QFileInfo(home.filePath("Shared/In")).isDir());
  settings.setValue(kReceiveFilesPathKey, "~");
  EXPECT_EQ(currentReceiveFolderPath(settings, home.path()), home.path());

  QFile blocker(home.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString impossible = home.filePath("file/inside");
  settings.setValue(kReceiveFilesPathKey, impossible);
  EXPECT_EQ(currentReceiveFolderPath(settings, home.path()), impossible);
  EXPECT_FALSE(ensureDirectoryExists(impossible));
}

TEST_F(ReceiveFolder, TheTerminalIsAllowedOnlyByAStoredTrue) {
  EXPECT_FALSE(isRemoteTerminalAllowed(settings));
  settings.setValue(kAllowRemoteTerminalKey, true);
  EXPECT_TRUE(isRemoteTerminalAllowed(settings));
  settings.sync();
  QSettings reread(config.filePath("s.ini"), QSettings::IniFormat);
  EXPECT_TRUE(isRemoteTerminalAllowed(reread)) << "as the settings file gives it back";
  settings.setValue(kAllowRemoteTerminalKey, "yes");
  EXPECT_FALSE(isRemoteTerminalAllowed(settings));
}

}  // namespace
}  // namespace zv::app::shell
