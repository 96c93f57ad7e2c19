// The help pages through an opener that records what it was given: a page written privately (folder 0700, page
// 0600) holding its texts, and the program's folder for the reveal.
#include "app/platform/permissions/xdg_permission_help.hpp"

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>


namespace zv::app::platform {
namespace {

TEST(XdgPermissionHelp, WritesEachPagePrivatelyAndOpensItThenRevealsTheProgramsFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("help"));
  QStringList lines;
  XdgPermissionHelp help(folder, QStringLiteral("/opt/zv/bin/zvremote"),
                         [&](const QUrl& url) { lines.append(url.toString()); });

  help.openInputControlHelp();
  help.openScreenCaptureHelp();
  help.revealApplication();
  ASSERT_EQ(lines.size(), 3);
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
