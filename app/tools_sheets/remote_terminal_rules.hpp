#pragma once
// The terminal sheet's rules: the quick commands, what a command is sent with, the folder shown, and the block
// a call leaves in the history.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "app/bridge/peer_rpc_error.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::tools_sheets {

struct QuickCommand {
  QString title;
  QString command;
};
// The six, in the bar's order.
const std::vector<QuickCommand>& quickCommands();

// One command and its answer; never changed once in the history.
struct TermBlock {
  QUuid id;
  QString promptCwd;
  QString command;
  QString stdoutText;
  QString stderrText;
  std::int32_t exitCode = 0;
  std::int64_t durationMs = 0;
  friend bool operator==(const TermBlock&, const TermBlock&) = default;
};
TermBlock replyBlock(const QString& promptCwd, const QString& command, const peer_rpc::RemoteTerminalResponse& reply);
// A call that failed: its error's text as the error stream, exit code -1, no time.
TermBlock failedBlock(const QString& promptCwd, const QString& command, const bridge::ZVPeerRpcError& error);

// The input trimmed, when it may run now.
std::optional<QString> runnableCommand(const QString& input, bool isRunning);
// No folder while it is "~" (the host's start folder), else the folder.
std::optional<QString> folderToSend(const QString& currentCwd);
// The folder as the sheet shows it: a home folder as "~".
QString shownFolder(const QString& cwd);
// "退出码 <n>" only for a code that is not 0.
std::optional<QString> exitCodeText(std::int32_t exitCode);

}  // namespace zv::app::tools_sheets
