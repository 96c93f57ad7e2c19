// The relaunch against real processes: the new program starts only once the process it waits for has ended (it
// finds that process gone), gets its arguments untouched, and a relauncher without a program does nothing.
#include "app/platform/relaunch/shell_relauncher.hpp"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

TEST(ShellRelauncher, TheNewProgramStartsOnceTheOldProcessHasEnded) {
  QTemporaryDir dir;
  const QString marker = dir.filePath(QStringLiteral("started"));
  QProcess old;
  old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(old.waitForStarted());
  const qint64 pid = old.processId();
  // The new program notes whether the old process was still there when it started, and its arguments.
  const QString check = QStringLiteral("if kill -0 %1 2>/dev/null; then echo alive; else echo gone; fi > \"$0\"; "
                                       "printf '%s|' \"$@\" >> \"$0\"")
                            .arg(pid);
  ASSERT_TRUE(ShellRelauncher::startAfterExit(
      pid, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), check, marker, QStringLiteral("a b"), QStringLiteral("$HOME")}));
  // The old process is still running, so nothing has started yet: end it now.
  EXPECT_FALSE(QFile::exists(marker));
  old.kill();
  ASSERT_TRUE(old.waitForFinished());
  QString text;
  ASSERT_TRUE(support::testing::eventually([&] {
    QFile f(marker);
    if (!f.open(QIODevice::ReadOnly)) return false;
    text = QString::fromUtf8(f.readAll());
    return text.endsWith(u'|');
  }));
  EXPECT_EQ(text, "gone\na b|$HOME|");
}

TEST(ShellRelauncher, WithoutAProgramNothingHappens) {
  bool quit = false;
  ShellRelauncher relauncher(QString(), {}, [&] { quit = true; });
  relauncher.relaunch();
  support::testing::settle();
  EXPECT_FALSE(quit);
}

}  // namespace
}  // namespace zv::app::platform
