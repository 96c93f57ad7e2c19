#pragma once
// "term.exec": one shell command in a starting folder the viewer names, answered with its output, its exit code
// and the folder it ended in. A lone "cd" to a plain folder name is answered here without a process; anything
// else (also a "cd" with quoting, expansion or a command after it) runs in the user's shell ("-lc") behind a
// short script that prints the final folder after a marker.
#include <optional>
#include <stop_token>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/shell_process.hpp"

namespace zv::app::host_tools {

struct TerminalEnvironment {
  QString home;
  QString shell;  // "/bin/zsh", or "/bin/sh" where zsh is missing
  std::vector<std::string> environment;  // what the command runs with, NAME=value
};

// The host user's: $HOME, zsh or sh, and the environment without the program's own variables.
TerminalEnvironment userTerminalEnvironment();

// The starting folder: cwd with a leading "~" or "~user" expanded, or the home folder when cwd is missing,
// empty, or not a folder.
QString terminalBase(const std::optional<QString>& cwd, const QString& home);
// The built-in "cd": its reply, or none when the command is not a lone "cd" to a plain name.
std::optional<peer_rpc::RemoteTerminalResponse> builtinCd(const QString& command, const QString& base,
                                                          const QString& home);
// What the shell runs: the command between the search path and the marker with the final folder.
QString terminalScript(const QString& command);
// The reply from what the process gave.
peer_rpc::RemoteTerminalResponse terminalReply(const ShellProcessResult& result, const QString& base,
                                               std::int64_t durationMs);

// The whole of "term.exec" (blocks up to the time limit and the reader wait).
peer_rpc::RemoteTerminalResponse runShellCommand(const QString& command, const std::optional<QString>& cwd,
                                                 const TerminalEnvironment& environment,
                                                 const ShellProcessLimits& limits = {}, std::stop_token stop = {});

inline constexpr int kTerminalOutputCharacters = 120000;

}  // namespace zv::app::host_tools
