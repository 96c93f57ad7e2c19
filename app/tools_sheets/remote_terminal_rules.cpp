#include "app/tools_sheets/remote_terminal_rules.hpp"

#include "app/account/display_texts.hpp"
#include "app/tools_sheets/device_inspector_rules.hpp"
#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {

const std::vector<QuickCommand>& quickCommands() {
  // Written for the host's shell as it is on Debian: zsh or dash, a user's search path without /sbin, procps-ng
  // and iproute2; no glob that may match nothing (zsh stops at one), and xdg-user-dirs may be missing.
  static const std::vector<QuickCommand> list{
      {texts::quickListFiles(), QStringLiteral("ls -la")},
      {texts::quickDesktop(),
       QString::fromUtf8(R"sh(cd "$(xdg-user-dir DESKTOP 2>/dev/null || echo "$HOME/Desktop")" && ls -la)sh")},
      {texts::quickDiskSpace(), QStringLiteral("df -h /")},
      {texts::quickTopProcesses(), QStringLiteral("ps -eo pid,pcpu,pmem,comm --sort=-pcpu | head -n 12")},
      {texts::quickNetworkAddresses(), QStringLiteral("ip -brief address")},
      {texts::quickBattery(),
       QString::fromUtf8(R"sh(find /sys/class/power_supply/ -mindepth 1 -maxdepth 1 2>/dev/null | while read -r d; do )sh"
                         R"sh([ "$(cat "$d/type" 2>/dev/null)" = Battery ] && )sh"
                         R"sh(echo "${d##*/}: $(cat "$d/capacity" 2>/dev/null)% $(cat "$d/status" 2>/dev/null)"; )sh"
                         R"sh(done | grep . || echo 没有电池)sh")},
  };
  return list;
}

TermBlock replyBlock(const QString& promptCwd, const QString& command, const peer_rpc::RemoteTerminalResponse& reply) {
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
