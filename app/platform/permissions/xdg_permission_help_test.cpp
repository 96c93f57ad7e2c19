// The help pages through a stand-in opener on PATH that records what it was given: a page written privately
// (folder 0700, page 0600) holding its texts, and the program's folder for the reveal.
#include "app/platform/permissions/xdg_permission_help.hpp"

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

TEST(XdgPermissionHelp, WritesEachPagePrivatelyAndOpensItThenRevealsTheProgramsFolder) {
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("opened"));
  const QString opener = dir.filePath(QStringLiteral("opener"));
  {
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
  }
  QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QString folder = dir.filePath(QStringLiteral("help"));
  XdgPermissionHelp help(folder, QStringLiteral("/opt/zv/bin/zvremote"), opener);

  help.openInputControlHelp();
  help.openScreenCaptureHelp();
  help.revealApplication();
  QStringList lines;
  ASSERT_TRUE(support::testing::eventually([&] {
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return false;
    lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.size() == 3;
  }));
  lines.sort();
  EXPECT_EQ(lines[0], "file:///opt/zv/bin");
  for (const QString& url : {lines[1], lines[2]}) {
    const QString path = QUrl(url).toLocalFile();
    EXPECT_TRUE(path.startsWith(folder)) << url.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(QStringLiteral("ZVRemote")));
  }
  struct stat st {};
  ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace zv::app::platform
