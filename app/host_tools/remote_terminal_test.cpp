// The remote terminal against the real shell: the built-in "cd", the starting folder, exit codes and signals,
// the final folder, output caps (a stream that never ends), the time limit and a job that keeps the pipe open;
// the tool's gate and its bound on commands at once.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/remote_terminal.hpp"
#include "app/host_tools/terminal_tool.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace zv::app::host_tools {
namespace {

using peer_rpc::RemoteTerminalRequest;
using peer_rpc::RemoteTerminalResponse;

class RemoteTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    home = QDir(scratch.path()).canonicalPath() + "/home";
    QDir().mkpath(home + "/Desktop");
    QDir().mkpath(home + "/Documents");
    QDir().mkpath(home + "/other");
    env = userTerminalEnvironment();
    env.home = home;
  }
  RemoteTerminalResponse run(const QString& command, std::optional<QString> cwd = std::nullopt) {
    return runShellCommand(command, cwd, env, limits);
  }

  QTemporaryDir scratch;
  QString home;
  TerminalEnvironment env;
  ShellProcessLimits limits = [] {
    ShellProcessLimits l;
    l.timeLimit = std::chrono::milliseconds(1500);
    l.killGrace = std::chrono::milliseconds(500);
    l.readerWait = std::chrono::milliseconds(400);
    return l;
  }();
};

TEST_F(RemoteTerminalTest, BuiltInCdAnswersWithoutAProcess) {
  struct Case {
    QString command;
    std::optional<QString> cwd;
    QString wantCwd;
    int wantExit;
    QString wantStderr;
  };
  const QString missing = QString::fromUtf8("cd: 目录不存在: ");
  const Case cases[] = {
      {"cd", std::nullopt, home, 0, {}},
      {"  cd   ~/Desktop  ", std::nullopt, home + "/Desktop", 0, {}},
      {"cd ..", home + "/Documents", home, 0, {}},
      {"cd other", std::nullopt, home + "/other", 0, {}},
      {"cd nowhere", home + "/Documents", home + "/Documents", 1, missing + "nowhere\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.toStdString());
    const auto r = run(c.command, c.cwd);
    EXPECT_EQ(r.cwd, c.wantCwd);
    EXPECT_EQ(r.exit_code, c.wantExit);
    EXPECT_EQ(r.stderr_text, c.wantStderr);
    EXPECT_TRUE(r.stdout_text.isEmpty());
    EXPECT_EQ(r.duration_ms, 1);
  }
}

TEST_F(RemoteTerminalTest, ShellCommandsTellOutputExitCodeAndFinalFolder) {
  struct Case {
    QString command;
    std::optional<QString> cwd;
    QString wantStdout;
    int wantExit;
    QString wantCwd;
  };
  const Case cases[] = {
      {"pwd; cd " + home + "/other", home + "/Documents", home + "/Documents\n", 0, home + "/other"},
      // A "cd" with more than a folder name is the shell's.
      {"cd other && pwd", std::nullopt, home + "/other\n", 0, home + "/other"},
      {"cd 'other'", std::nullopt, "", 0, home + "/other"},
      {"echo a; exit 3", std::nullopt, "a\n", 3, home},
      {"false", std::nullopt, "", 1, home},
      // A starting folder that is a file, missing or empty: the home folder.
      {"pwd", home + "/missing", home + "\n", 0, home},
      {"pwd", QString(), home + "\n", 0, home},
      {"pwd", "~/Desktop", home + "/Desktop\n", 0, home + "/Desktop"},
      {"kill -9 $$", std::nullopt, "", 128 + 9, home},
      {"printf 'a\\377b'", std::nullopt, QString::fromUtf8("a\xEF\xBF\xBD" "b"), 0, home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.toStdString());
    const auto r = run(c.command, c.cwd);
    EXPECT_EQ(r.stdout_text, c.wantStdout);
    EXPECT_EQ(r.exit_code, c.wantExit);
    EXPECT_EQ(r.cwd, c.wantCwd);
  }
  EXPECT_EQ(run("echo oops >&2").stderr_text, "oops\n");
  // Standard input is empty, not the host's.
  EXPECT_EQ(run("cat; echo done").stdout_text, "done\n");
}

TEST_F(RemoteTerminalTest, TheProgramsOwnVariablesStayWithTheProgram) {
  ::setenv("ZV_TEST_TOKEN", "secret", 1);
  auto fresh = userTerminalEnvironment();
  fresh.home = home;
  ::unsetenv("ZV_TEST_TOKEN");
  EXPECT_EQ(runShellCommand("echo \"[$ZV_TEST_TOKEN]\"", std::nullopt, fresh, limits).stdout_text, "[]\n");
}

TEST_F(RemoteTerminalTest, LongOutputIsCutToItsFirstCharactersWithTheMark) {
  const auto r = run("head -c 200000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(r.stdout_text, QString(120000, u'x') + texts::terminalOutputTruncated());
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(RemoteTerminalTest, AnEndlessStreamIsBoundedAndStoppedAtTheLimit) {
  const auto r = run("true && cd other && yes");
  EXPECT_TRUE(r.stdout_text.endsWith(texts::terminalOutputTruncated()));
  EXPECT_EQ(r.stdout_text.size(), 120000 + texts::terminalOutputTruncated().size());
  EXPECT_TRUE(r.stderr_text.endsWith(texts::terminalTimedOut()));
  EXPECT_EQ(r.exit_code, 128 + 15);
  EXPECT_EQ(r.cwd, home);
  const auto err = run("yes >&2").stderr_text;
  EXPECT_TRUE(err.endsWith(texts::terminalOutputTruncated() + texts::terminalTimedOut()));
  EXPECT_LE(err.size(), 512 * 1024 + 100);
}

TEST_F(RemoteTerminalTest, ACommandPastTheLimitIsStoppedWithTheMark) {
  const auto r = run("echo started; sleep 20");
  EXPECT_EQ(r.stdout_text, "started\n");
  EXPECT_EQ(r.stderr_text, texts::terminalTimedOut());
  EXPECT_EQ(r.exit_code, 128 + 15);
  EXPECT_EQ(r.cwd, home);
  EXPECT_GE(r.duration_ms, 1500);
  // One that ignores the request is killed.
  const auto stubborn = run("trap '' TERM; sleep 20");
  EXPECT_EQ(stubborn.exit_code, 128 + 9);
  EXPECT_TRUE(stubborn.stderr_text.endsWith(texts::terminalTimedOut()));
}

TEST_F(RemoteTerminalTest, AJobHoldingThePipeLeavesThatStreamEmpty) {
  const auto r = run("sleep 3 & echo hi");
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.cwd, home);
  EXPECT_LT(r.duration_ms, 3000);
}

TEST(TerminalTool, TheGateAndTheRecordComeFirst) {
  bool allowed = false;
  QStringList logged;
  TerminalSettings settings;
  settings.allowed = [&] { return allowed; };
  settings.log = [&](const QString& line) { logged << line; };
  TerminalTool tool(settings);
  auto call = [&](const char* params) {
    return support::testing::await(tool.handle({"dev", "term.exec", params, std::nullopt}));
  };
  auto off = call("not json");
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.json, errorReply(texts::terminalDisabled()).json);
  allowed = true;
  EXPECT_EQ(call(R"({"cwd":"/"})").json, errorReply(texts::badTerminalRequest()).json);
  const auto served = call(R"({"command":"echo secret-words","cwd":"/"})");
  ASSERT_TRUE(served.ok);
  const auto reply = support::json::decode<RemoteTerminalResponse>(served.json);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->stdout_text, "secret-words\n");
  ASSERT_EQ(logged.size(), 1);
  EXPECT_FALSE(logged[0].contains("secret")) << logged[0].toStdString();
  EXPECT_TRUE(logged[0].contains("17")) << logged[0].toStdString();
}

TEST(TerminalTool, CommandsAtOnceAreBoundPerCallerAndInAll) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  TerminalSettings settings;
  settings.allowed = [] { return true; };
  TerminalTool tool(settings);
  const QString go = scratch.path() + "/go";
  // Each command runs until the test lets them all go.
  const QByteArray waiting = support::json::serialize(support::json::toJson(
      RemoteTerminalRequest{"until [ -e '" + go + "' ]; do sleep 0.02; done; echo ended", std::nullopt}));
  std::vector<QCoro::Task<HostToolReply>> calls;
  const auto call = [&](const char* caller) { return tool.handle({caller, "term.exec", waiting, std::nullopt}); };
  const auto refusedWith = [&](const char* caller, const QString& text) {
    const auto reply = support::testing::await(call(caller));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, errorReply(text).json);
  };
  for (int i = 0; i < 4; ++i) calls.push_back(call("device-a"));
  // The same device by another spelling of its name.
  refusedWith("DEVICE-A", texts::terminalCallerBusy(4));
  for (const char* other : {"device-b", "device-c", "device-d"}) {
    for (int i = 0; i < 4; ++i) calls.push_back(call(other));
  }
  refusedWith("device-e", texts::terminalBusy());
  QFile released(go);
  ASSERT_TRUE(released.open(QIODevice::WriteOnly));
  for (auto& c : calls) {
    const auto reply = support::testing::await(std::move(c));
    ASSERT_TRUE(reply.ok) << reply.json.toStdString();
    EXPECT_EQ(support::json::decode<RemoteTerminalResponse>(reply.json)->stdout_text, "ended\n");
  }
  // Every place is given back when its command ends.
  for (int i = 0; i < 4; ++i) calls[static_cast<std::size_t>(i)] = call("device-e");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(support::testing::await(std::move(calls[static_cast<std::size_t>(i)])).ok);
}

}  // namespace
}  // namespace zv::app::host_tools
