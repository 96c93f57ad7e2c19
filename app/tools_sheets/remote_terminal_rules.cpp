#include "app/tools_sheets/remote_terminal_rules.hpp"

#include "app/account/display_texts.hpp"
#include "app/tools_sheets/device_inspector_rules.hpp"
#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {

const std::vector<QuickCommand>& quickCommands() {
  static const std::vector<QuickCommand> list{
      {QStringLiteral("查看文件"), QStringLiteral("ls -la")},
      {QStringLiteral("切到桌面"), QStringLiteral("cd ~/Desktop && ls -la")},
      {QStringLiteral("磁盘空间"), QStringLiteral("df -h /")},
      {QStringLiteral("占用排行"), QStringLiteral("ps -Aceo pid,pcpu,pmem,comm -r | head -n 12")},
      {QStringLiteral("网络地址"), QStringLiteral("ifconfig | grep 'inet '")},
      {QStringLiteral("电池电量"), QStringLiteral("pmset -g batt")},
  };
  return list;
}

TermBlock replyBlock(const QString& promptCwd, const QString& command, const bridge::RemoteTerminalResponse& reply) {
  return {QUuid::createUuid(), promptCwd, command, reply.stdout_text, reply.stderr_text, reply.exit_code,
          reply.duration_ms};
}

TermBlock failedBlock(const QString& promptCwd, const QString& command, const bridge::ZVPeerRpcError& error) {
  return {QUuid::createUuid(), promptCwd, command, QString(), peerErrorText(error), -1, 0};
}

std::optional<QString> runnableCommand(const QString& input, bool isRunning) {
  const QString command = input.trimmed();
  if (command.isEmpty() || isRunning) return std::nullopt;
  return command;
}

std::optional<QString> folderToSend(const QString& currentCwd) {
  if (currentCwd == u"~") return std::nullopt;
  return currentCwd;
}

QString shownFolder(const QString& cwd) { return account::prettyPath(cwd); }

std::optional<QString> exitCodeText(std::int32_t exitCode) {
  if (exitCode == 0) return std::nullopt;
  return texts::exitCodeLabel(exitCode);
}

}  // namespace zv::app::tools_sheets
