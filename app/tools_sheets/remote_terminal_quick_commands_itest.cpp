// The terminal sheet's quick commands as a Debian host runs them: each goes through the host's real terminal tool
// and this machine's shell, and must end with exit status 0 and the output its title promises.
#include <unistd.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/host_tools/terminal_tool.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"
#include "app/tools_sheets/remote_terminal_rules.hpp"

namespace zv::app::tools_sheets {
namespace {

using peer_rpc::RemoteTerminalResponse;

const QString& commandOf(const char* title) {
  for (const auto& q : quickCommands()) {
    if (q.title == QString::fromUtf8(title)) return q.command;
  }
  ADD_FAILURE() << "no quick command " << title;
  static const QString none;
  return none;
}

QString shellWord(const QString& text) { return u'\'' + QString(text).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + u'\''; }

class QuickCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    home = QDir(scratch.path()).canonicalPath() + "/home";
    ASSERT_TRUE(QDir().mkpath(home + "/Desktop"));
    QFile note(home + "/Desktop/note-on-desktop.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  }

  // The command through the tool, for a user whose home is the scratch home.
  RemoteTerminalResponse run(const QString& command) {
    host_tools::TerminalSettings settings;
    settings.allowed = [] { return true; };
    settings.environment = host_tools::userTerminalEnvironment();
    settings.environment.home = home;
    auto& vars = settings.environment.environment;
    std::erase_if(vars, [](const std::string& v) { return v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME="); });
    vars.push_back("HOME=" + home.toStdString());
    host_tools::TerminalTool tool(settings);
    const QByteArray params =
        support::json::serialize(support::json::toJson(peer_rpc::RemoteTerminalRequest{command, std::nullopt}));
    const auto reply = support::testing::await(tool.handle({"dev", "term.exec", params, std::nullopt}));
    EXPECT_TRUE(reply.ok) << reply.json.toStdString();
    auto decoded = support::json::decode<RemoteTerminalResponse>(reply.json);
    EXPECT_TRUE(decoded) << reply.json.toStdString();
    return decoded.value_or(RemoteTerminalResponse{});
  }

  QTemporaryDir scratch;
  QString home;
};

TEST_F(QuickCommandsTest, EachRunsOnThisMachineAndTellsWhatItsTitleSays) {
  const auto lines = [](const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); };
  struct Case {
    const char* title;
    std::function<void(const RemoteTerminalResponse&)> check;
  };
  const Case cases[] = {
      {"查看文件", [&](const auto& r) { EXPECT_TRUE(r.stdout_text.contains(" Desktop\n")); }},
      {"切到桌面",
       [&](const auto& r) {
         EXPECT_EQ(r.cwd, home + "/Desktop");
         EXPECT_TRUE(r.stdout_text.contains("note-on-desktop.txt"));
       }},
      // Whatever the user's language: the file system's line ends at "/".
      {"磁盘空间",
       [&](const auto& r) {
         ASSERT_EQ(lines(r.stdout_text).size(), 2);
         EXPECT_TRUE(lines(r.stdout_text)[1].endsWith(" /"));
       }},
      {"占用排行",
       [&](const auto& r) {
         const auto rows = lines(r.stdout_text);
         ASSERT_GE(rows.size(), 2);
         EXPECT_LE(rows.size(), 12);
         EXPECT_TRUE(QRegularExpression(R"(^\s*PID\s+%CPU\s+%MEM\s+COMMAND$)").match(rows[0]).hasMatch()) << rows[0].toStdString();
         EXPECT_TRUE(QRegularExpression(R"(^\s*\d+\s+[\d.]+\s+[\d.]+\s+\S)").match(rows[1]).hasMatch()) << rows[1].toStdString();
       }},
      {"网络地址",
       [&](const auto& r) {
         EXPECT_TRUE(QRegularExpression(R"((^|\n)lo\s+\S+\s+127\.0\.0\.1/8)").match(r.stdout_text).hasMatch());
       }},
      // This machine's own supplies: none of them a battery, or each battery with its level.
      {"电池电量",
       [&](const auto& r) {
         const bool none = r.stdout_text == QString::fromUtf8("没有电池\n");
         const bool levels = QRegularExpression(R"(^(\S+: \d+% \S.*\n)+$)").match(r.stdout_text).hasMatch();
         EXPECT_TRUE(none || levels) << r.stdout_text.toStdString();
       }},
  };
  ASSERT_EQ(quickCommands().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].title);
    EXPECT_EQ(quickCommands()[i].title, QString::fromUtf8(cases[i].title));
    const auto r = run(quickCommands()[i].command);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text.toStdString();
    cases[i].check(r);
  }
}

TEST_F(QuickCommandsTest, TheDesktopIsTheOneTheUsersFoldersName) {
  ASSERT_TRUE(QDir().mkpath(home + "/.config"));
  ASSERT_TRUE(QDir().mkpath(home + QString::fromUtf8("/桌面")));
  QFile dirs(home + "/.config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n");
  dirs.close();
  const auto r = run(commandOf("切到桌面"));
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text.toStdString();
  EXPECT_EQ(r.cwd, home + QString::fromUtf8("/桌面"));
}

// A laptop's supplies, put over this machine's in a mount namespace of the command's own.
TEST_F(QuickCommandsTest, TheBatteryLevelOfEachBatteryAndNoneForTheMains) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const QString supplies = scratch.path() + "/power_supply";
  const auto write = [&](const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write(supplies + "/BAT0/type", "Battery\n");
  write(supplies + "/BAT0/capacity", "87\n");
  write(supplies + "/BAT0/status", "Discharging\n");
  write(supplies + "/AC/type", "Mains\n");
  write(supplies + "/AC/online", "0\n");
  const auto withSupplies = [&](const QString& folder) {
    return QStringLiteral("unshare --mount sh -c 'mount --bind \"$1\" /sys/class/power_supply && eval \"$2\"' x ") +
           shellWord(folder) + u' ' + shellWord(commandOf("电池电量"));
  };
  const auto laptop = run(withSupplies(supplies));
  EXPECT_EQ(laptop.exit_code, 0) << laptop.stderr_text.toStdString();
  EXPECT_EQ(laptop.stdout_text, "BAT0: 87% Discharging\n");
  ASSERT_TRUE(QDir(supplies + "/BAT0").removeRecursively());
  const auto desktop = run(withSupplies(supplies));
  EXPECT_EQ(desktop.exit_code, 0) << desktop.stderr_text.toStdString();
  EXPECT_EQ(desktop.stdout_text, QString::fromUtf8("没有电池\n"));
}

}  // namespace
}  // namespace zv::app::tools_sheets
