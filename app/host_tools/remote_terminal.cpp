#include "app/host_tools/remote_terminal.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include "app/host_tools/host_tool_texts.hpp"

extern char** environ;

namespace zv::app::host_tools {
namespace {

using peer_rpc::RemoteTerminalResponse;

const QString kMarker = QStringLiteral("\n__ZV_PWD__:");
// What makes a "cd" line more than a folder name: quoting, expansion, another command after it.
constexpr QStringView kShellSyntax = u";&|<>()$`\\\"'*?[{#\n";

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// "~" and "~user" at the start of path; a user that does not exist leaves the text as it is.
QString expandTilde(const QString& path, const QString& home) {
  if (!path.startsWith(u'~')) return path;
  const qsizetype slash = path.indexOf(u'/');
  const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
  const QString rest = slash < 0 ? QString() : path.mid(slash);
  if (user.isEmpty()) return home + rest;
  const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
  if (!entry || !entry->pw_dir) return path;
  return QString::fromLocal8Bit(entry->pw_dir) + rest;
}

QString trimmedBlanksAndTabs(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

// The first count user-perceived characters of text, or none when it is not longer.
std::optional<QString> cutToCharacters(const QString& text, int count) {
  if (text.size() <= count) return std::nullopt;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (finder.toNextBoundary() >= 0) {
    if (++seen == count) {
      const qsizetype at = finder.position();
      if (at >= text.size()) return std::nullopt;
      return text.left(at);
    }
  }
  return std::nullopt;
}

QString decoded(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

}  // namespace

TerminalEnvironment userTerminalEnvironment() {
  TerminalEnvironment e;
  e.home = QDir::homePath();
  e.shell = QFileInfo(QStringLiteral("/bin/zsh")).isExecutable() ? QStringLiteral("/bin/zsh") : QStringLiteral("/bin/sh");
  // The program's own settings (and what they may carry) stay with the program.
  for (char** v = environ; v && *v; ++v) {
    const std::string entry(*v);
    if (entry.starts_with("ZV_")) continue;
    e.environment.push_back(entry);
  }
  return e;
}

QString terminalBase(const std::optional<QString>& cwd, const QString& home) {
  if (!cwd || cwd->isEmpty()) return home;
  const QString base = expandTilde(*cwd, home);
  return isFolder(base) ? base : home;
}

std::optional<RemoteTerminalResponse> builtinCd(const QString& command, const QString& base, const QString& home) {
  const QString trimmed = command.trimmed();
  QString target;
  if (trimmed == u"cd") {
    target = QStringLiteral("~");
  } else if (trimmed.startsWith(u"cd ")) {
    target = trimmedBlanksAndTabs(trimmed.mid(3));
    // The shell's own "cd" serves the rest, and its marker tells the folder it reached.
    if (std::ranges::any_of(target, [](QChar c) { return kShellSyntax.contains(c); })) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const QString path = target.startsWith(u'/') || target.startsWith(u'~')
                           ? QDir::cleanPath(expandTilde(target, home))
                           : QDir::cleanPath(base + u'/' + target);
  if (isFolder(path)) return RemoteTerminalResponse{{}, {}, 0, path, 1};
  return RemoteTerminalResponse{{}, texts::cdFolderMissing() + target + u'\n', 1, base, 1};
}

QString terminalScript(const QString& command) {
  return QStringList{QStringLiteral("export PATH=\"/opt/homebrew/bin:/usr/local/bin:$HOME/.cargo/bin:$PATH\""),
                     command, QStringLiteral("__zv_ec=$?"), QStringLiteral("printf '\\n__ZV_PWD__:%s' \"$PWD\""),
                     QStringLiteral("exit $__zv_ec")}
      .join(u'\n');
}

RemoteTerminalResponse terminalReply(const ShellProcessResult& result, const QString& base, std::int64_t durationMs) {
  RemoteTerminalResponse reply;
  reply.cwd = base;
  reply.duration_ms = durationMs;
  reply.exit_code = result.exitCode;
  // The marker ends the output; past the cap it is in the kept end.
  QString out = decoded(result.out.head);
  const QString end = result.out.overflowed ? decoded(result.out.tail) : out;
  if (const qsizetype at = end.lastIndexOf(kMarker); at >= 0) {
    const QString folder = end.mid(at + kMarker.size()).trimmed();
    if (!folder.isEmpty()) reply.cwd = folder;
    if (!result.out.overflowed) out.truncate(at);
  }
  if (const auto cut = cutToCharacters(out, kTerminalOutputCharacters)) {
    out = *cut + texts::terminalOutputTruncated();
  } else if (result.out.overflowed) {
    out += texts::terminalOutputTruncated();
  }
  reply.stdout_text = out;
  reply.stderr_text = decoded(result.err.head);
  if (result.err.overflowed) reply.stderr_text += texts::terminalOutputTruncated();
  if (result.timedOut) reply.stderr_text += texts::terminalTimedOut();
  return reply;
}

RemoteTerminalResponse runShellCommand(const QString& command, const std::optional<QString>& cwd,
                                       const TerminalEnvironment& environment, const ShellProcessLimits& limits,
                                       std::stop_token stop) {
  const QString base = terminalBase(cwd, environment.home);
  if (auto cd = builtinCd(command, base, environment.home)) return *cd;
  const auto started = std::chrono::steady_clock::now();
  ShellProcessSpec spec{{environment.shell.toStdString(), "-lc", terminalScript(command).toStdString()},
                        QFile::encodeName(base).toStdString(),
                        environment.environment};
  const ShellProcessResult result = runShellProcess(spec, limits, stop);
  if (result.launchError) {
    return RemoteTerminalResponse{{}, QString::fromStdString(*result.launchError), -1, base, 0};
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  return terminalReply(result, base, elapsed);
}

}  // namespace zv::app::host_tools
