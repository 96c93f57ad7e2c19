#pragma once
// The swap of an in-place update: a /bin/sh script in the work folder, started detached just before the program
// quits. It waits until the program has exited (giving up, with nothing changed, after about a minute), renames
// the installed tree aside, renames the staged tree into its place and starts it; the old tree is removed only
// once the new version has started (still running after about 3 s, or ended well), and is put back and started
// whenever a step fails. It removes the work folder in every case.
#include <expected>

#include <QString>

namespace zv::app::update {

struct RelaunchRequest {
  QString shell;         // "/bin/sh"
  qint64 processId = 0;  // the program whose exit the swap waits for
  QString stagedPath;
  QString targetPath;
  QString workFolder;
};

QString relaunchScriptText();

// Writes "apply_update.sh" (0700) into the work folder and starts it; the failure's system text otherwise.
std::expected<void, QString> writeRelaunchScript(const RelaunchRequest& request);

}  // namespace zv::app::update
