// The autostart entry in a scratch folder: written with the program quoted, read back as enabled, switched off by
// the user's Hidden=true, and removed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/login_item/xdg_autostart_login_item.hpp"

namespace zv::app::platform {
namespace {

using Status = LoginItem::Status;

TEST(XdgAutostartLoginItem, WritesReadsAndRemovesTheEntry) {
  QTemporaryDir home;
  const QString folder = home.path() + QStringLiteral("/config/autostart");
  XdgAutostartLoginItem item(QStringLiteral("/opt/zv remote/bin/zvremote"), folder);
  EXPECT_EQ(item.status(), Status::notRegistered);
  ASSERT_TRUE(item.registerItem());
  EXPECT_EQ(item.status(), Status::enabled);
  QFile entry(item.entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/zv remote/bin/zvremote\"\n"));
  entry.close();

  ASSERT_TRUE(entry.open(QIODevice::Append));
  entry.write("Hidden=true\n");
  entry.close();
  EXPECT_EQ(item.status(), Status::notRegistered) << "the user switched it off";

  ASSERT_TRUE(item.unregisterItem());
  EXPECT_FALSE(QFile::exists(item.entryPath()));
  EXPECT_TRUE(item.unregisterItem()) << "removing an absent entry is no error";
}

TEST(XdgAutostartLoginItem, QuotesTheProgramAsDesktopEntriesWant) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/zvremote", R"(Exec="/usr/bin/zvremote")"},
      {R"(/a "b"/$c/`d`/100%)", R"(Exec="/a \\"b\\"/\\$c/\\`d\\`/100%%")"},
      {R"(/back\slash)", R"(Exec="/back\\\\slash")"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(XdgAutostartLoginItem::entryText(QString::fromUtf8(c.program)).contains(QString::fromUtf8(c.exec)))
        << c.program << "\n" << XdgAutostartLoginItem::entryText(QString::fromUtf8(c.program)).toStdString();
  }
}

TEST(XdgAutostartLoginItem, AFolderThatCannotBeMadeIsAnError) {
  QTemporaryDir home;
  QFile blocker(home.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  XdgAutostartLoginItem item(QStringLiteral("/usr/bin/zvremote"), blocker.fileName() + QStringLiteral("/autostart"));
  EXPECT_FALSE(item.registerItem());
  EXPECT_EQ(item.status(), Status::notRegistered);
}

}  // namespace
}  // namespace zv::app::platform
