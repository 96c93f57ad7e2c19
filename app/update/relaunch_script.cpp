#include "app/update/relaunch_script.hpp"

#include <QFile>
#include <QProcess>
#include <QSaveFile>

namespace zv::app::update {

QString relaunchScriptText() {
  return QStringLiteral(R"SH(#!/bin/sh
PID="$1"
STAGED="$2"
TARGET="$3"
WORKDIR="$4"
LIMIT="$5"
BACKUP="${TARGET}.zvremote-old-$$"
STARTED="$WORKDIR/started"

start() {
  "$1/bin/zvremote" </dev/null >/dev/null 2>&1 &
}

i=0
while kill -0 "$PID" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -ge 300 ]; then
    rm -rf "$WORKDIR"
    exit 1
  fi
  sleep 0.2
done

if ! mv "$TARGET" "$BACKUP"; then
  start "$TARGET"
  rm -rf "$WORKDIR"
  exit 1
fi
if ! mv "$STAGED" "$TARGET"; then
  mv "$BACKUP" "$TARGET"
  start "$TARGET"
  rm -rf "$WORKDIR"
  exit 1
fi

rm -f "$STARTED"
%1="$STARTED" "$TARGET/bin/zvremote" </dev/null >/dev/null 2>&1 &
NEW=$!
i=0
while [ ! -e "$STARTED" ] && kill -0 "$NEW" 2>/dev/null && [ "$i" -lt $((LIMIT * 5)) ]; do
  i=$((i + 1))
  sleep 0.2
done
if [ -e "$STARTED" ]; then
  rm -rf "$BACKUP" "$WORKDIR"
  exit 0
fi

if kill "$NEW" 2>/dev/null; then
  i=0
  while kill -0 "$NEW" 2>/dev/null && [ "$i" -lt 25 ]; do
    i=$((i + 1))
    sleep 0.2
  done
  kill -9 "$NEW" 2>/dev/null
fi
mv "$TARGET" "$WORKDIR/failed" && mv "$BACKUP" "$TARGET"
start "$TARGET"
rm -rf "$WORKDIR"
exit 1
)SH")
      .arg(QLatin1String(kStartedFileVariable));
}

std::expected<void, QString> writeRelaunchScript(const RelaunchRequest& request) {
  const QString path = request.workFolder + QStringLiteral("/apply_update.sh");
  QSaveFile file(path);
  const QByteArray text = relaunchScriptText().toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    return std::unexpected(file.errorString());
  }
  if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    return std::unexpected(QFile(path).errorString());
  }
  QProcess process;
  process.setProgram(request.shell);
  process.setArguments({path, QString::number(request.processId), request.stagedPath, request.targetPath,
                        request.workFolder, QString::number(request.startLimitSeconds)});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) return std::unexpected(process.errorString());
  return {};
}

}  // namespace zv::app::update
