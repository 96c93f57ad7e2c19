#include "app/platform/relaunch/shell_relauncher.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

namespace zv::app::platform {
namespace {

// $1: the process to wait for; the rest: the program and its arguments, passed through untouched.
constexpr char kScript[] =
    "pid=$1; shift; n=0; "
    "while kill -0 \"$pid\" 2>/dev/null && [ \"$n\" -lt 80 ]; do sleep 0.1; n=$((n+1)); done; "
    "exec \"$@\"";

}  // namespace

ShellRelauncher::ShellRelauncher(QString program, QStringList arguments, std::function<void()> quit)
    : program_(std::move(program)), arguments_(std::move(arguments)), quit_(std::move(quit)) {}

bool ShellRelauncher::startAfterExit(qint64 pid, const QString& program, const QStringList& arguments) {
  QProcess shell;
  shell.setProgram(QStringLiteral("/bin/sh"));
  shell.setArguments(QStringList{QStringLiteral("-c"), QString::fromLatin1(kScript), QStringLiteral("_"),
                                 QString::number(pid), program} +
                     arguments);
  shell.setStandardInputFile(QProcess::nullDevice());
  shell.setStandardOutputFile(QProcess::nullDevice());
  shell.setStandardErrorFile(QProcess::nullDevice());
  return shell.startDetached();
}

void ShellRelauncher::relaunch() {
  const QFileInfo program(program_);
  if (program_.isEmpty() || !program.isExecutable()) return;
  startAfterExit(QCoreApplication::applicationPid(), program.absoluteFilePath(), arguments_);
  if (quit_) QMetaObject::invokeMethod(QCoreApplication::instance(), quit_, Qt::QueuedConnection);
}

}  // namespace zv::app::platform
