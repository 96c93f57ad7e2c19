// The terminal sheet's model on a scripted bridge: the folder carried from one command to the next, the first
// call without one, failures as blocks, one command at a time, and "清屏" during a command.
#include <gtest/gtest.h>

#include "app/tools_sheets/remote_terminal_model.hpp"
#include "app/tools_sheets/remote_tools_test_support.hpp"

namespace zv::app::tools_sheets {
namespace {

using namespace testing;
using bridge::ZVPeerRpcError;

class RemoteTerminal : public ::testing::Test {
 protected:
  RemoteTerminal() : model(service, device()) {}
  static bridge::RemoteDeviceModel device() {
    bridge::RemoteDeviceModel d;
    d.device_id = QStringLiteral("host-1");
    d.device_name = QStringLiteral("书房的电脑");
    return d;
  }
  void type(const QString& text) { model.commandInput.set(text); }

  ScriptedRemoteTerminal service;
  RemoteTerminalModel model;
};

TEST_F(RemoteTerminal, TheFolderTheHostReturnsGoesWithTheNextCommand) {
  EXPECT_EQ(model.statusLine(), QStringLiteral("已连接「书房的电脑」终端 · 当前目录 ~"));
  type("  pwd; cd /tmp \n");
  EXPECT_TRUE(model.canRun.get());
  model.runCommand();
  ASSERT_EQ(service.commands.size(), 1u);
  EXPECT_EQ(service.commands[0].what, QStringLiteral("pwd; cd /tmp|<none>")) << "trimmed, and the first without a folder";
  EXPECT_TRUE(model.commandInput.get().isEmpty());
  EXPECT_TRUE(model.isRunning.get());
  EXPECT_FALSE(model.canRun.get());

  service.commands[0].answer.resolve(termReply("/tmp", "/home/ann\n"));
  EXPECT_FALSE(model.isRunning.get());
  EXPECT_EQ(model.currentCwd.get(), QStringLiteral("/tmp"));
  ASSERT_EQ(model.history.get().size(), 1u);
  EXPECT_EQ(model.history.get()[0].promptCwd, QStringLiteral("~"));
  EXPECT_EQ(model.history.get()[0].stdoutText, QStringLiteral("/home/ann\n"));

  type("pwd");
  model.runCommand();
  EXPECT_EQ(service.commands[1].what, QStringLiteral("pwd|/tmp"));
  service.commands[1].answer.resolve(termReply("~", "/tmp\n"));
  type("ls");
  model.runCommand();
  EXPECT_EQ(service.commands[2].what, QStringLiteral("ls|<none>")) << "a \"~\" reply sends no folder again";
}

TEST_F(RemoteTerminal, AFailedCallIsABlockAndKeepsTheFolder) {
  type("cd /srv");
  model.runCommand();
  service.commands[0].answer.resolve(termReply("/srv"));
  type("ls");
  model.runCommand();
  service.commands[1].answer.resolve(std::unexpected(ZVPeerRpcError::remote(QStringLiteral("远程终端未开启"))));
  EXPECT_EQ(model.currentCwd.get(), QStringLiteral("/srv"));
  const TermBlock& failed = model.history.get().back();
  EXPECT_EQ(failed.stderrText, QStringLiteral("远程终端未开启")) << "the host's refusal, not a decode failure";
  EXPECT_EQ(failed.exitCode, -1);
  EXPECT_EQ(failed.durationMs, 0);
  EXPECT_EQ(failed.promptCwd, QStringLiteral("/srv"));
  EXPECT_FALSE(model.isRunning.get());
}

TEST_F(RemoteTerminal, OneCommandRunsAtATimeAndClearingKeepsItsBlock) {
  type("sleep 1");
  model.runCommand();
  type("next");
  model.runCommand();
  model.runQuickCommand(0);
  EXPECT_EQ(service.commands.size(), 1u) << "Return, 执行 and the quick commands wait";
  EXPECT_EQ(model.commandInput.get(), QStringLiteral("next")) << "the next command can be typed meanwhile";

  model.clearHistory();
  service.commands[0].answer.resolve(termReply("~"));
  ASSERT_EQ(model.history.get().size(), 1u) << "the running command's block lands in the emptied list";
  EXPECT_EQ(model.commandInput.get(), QStringLiteral("next"));

  model.runQuickCommand(2);
  ASSERT_EQ(service.commands.size(), 2u);
  EXPECT_EQ(service.commands[1].what, QStringLiteral("df -h /|<none>")) << "a quick command replaces the typed text";
}

TEST_F(RemoteTerminal, ClosingDropsTheAnswer) {
  type("pwd");
  model.runCommand();
  model.close();
  service.commands[0].answer.resolve(termReply("/tmp"));
  EXPECT_TRUE(model.history.get().empty());
  EXPECT_EQ(model.currentCwd.get(), QStringLiteral("~"));
}

}  // namespace
}  // namespace zv::app::tools_sheets
