#pragma once
// The swap of an in-place update: a /bin/sh script in the work folder, started detached just before the program
// quits. It waits until the program has exited (giving up, with nothing changed, after about a minute), renames
// the installed tree aside, renames the staged tree into its place and starts it with the name of a file in the
// work folder (kStartedFileVariable) that the new version creates once its main window is shown. The old tree
// is removed only once that file is there; when the new version ends without it, or has not made it within the
// time limit (it is ended then), the new tree goes and the old one is put back and started, as it is whenever a
// step fails. It removes the work folder in every case.
#include <expected>

#include <QString>

namespace zv::app::update {

// What the swap names, in the new version's environment, the file that version creates once it is up.
inline constexpr char kStartedFileVariable[] = "ZV_UPDATE_STARTED_FILE";
// How long a new version has to say it started: a loaded machine's start, with room.
inline constexpr int kStartLimitSeconds = 60;

struct RelaunchRequest {
  QString shell;         // "/bin/sh"
  qint64 processId = 0;  // the program whose exit the swap waits for
  QString stagedPath;
  QString targetPath;
  QString workFolder;
  int startLimitSeconds = kStartLimitSeconds;  // for the new version to say it started
};

QString relaunchScriptText();

// Writes "apply_update.sh" (0700) into the work folder and starts it; the failure's system text otherwise.
std::expected<void, QString> writeRelaunchScript(const RelaunchRequest& request);

}  // namespace zv::app::update
