#pragma once
// The texts the host's tools answer with, one function a text. They reach the viewer's user in error replies;
// sizes are given in decimal units.
#include <cstdint>

#include <QString>

namespace zv::app::host_tools::texts {

QString unknownMethod();  // followed by the method name
QString toolStopped();

// Request records that do not decode.
QString badDownloadRequest();
QString badChunkDownloadRequest();
QString badUploadRequest();
QString badChunkUploadRequest();
QString badMkdirRequest();

// The path rules.
QString invalidPath();
QString pathNotAbsolute();
QString writeThroughSymlink();
QString invalidItemName();
QString parentMissing();
QString outsideReceiveFolder();
QString protectedPath();
QString invalidUploadName();
QString invalidFolderName();
QString pathChanged();

// Browsing and transfer.
QString folderMissing(const QString& path);
QString fileMissingOrFolder();
QString notARegularFile();
QString wholeDownloadTooLarge(std::int64_t size);
QString chunkedDownloadTooLarge(std::int64_t size);
QString uploadBase64Invalid();
QString chunkBase64Invalid();
QString uploadTooLarge();
QString wholeUploadTooLarge();
QString uploadChunkTooLarge();
QString invalidTransferId();
QString invalidOffset();
QString stagedSizeExceeded();
QString stagingExpired();
QString chunkGap();
QString uploadSizeMismatch(std::int64_t declared, std::int64_t received);
QString uploadQuotaExceeded();
QString noFreeName();

// The terminal.
QString terminalDisabled();
QString badTerminalRequest();
QString terminalCallerBusy(int limit);
QString terminalBusy();
QString cdFolderMissing();  // followed by the target and a line feed
QString terminalOutputTruncated();
QString terminalTimedOut();
QString terminalCommandLog(qsizetype length, std::int32_t exitCode, std::int64_t durationMs);

// Power actions.
QString badPowerRequest();
QString unsupportedPowerAction();  // followed by the action as received
QString screenLocked();
QString goingToSleep();
QString restartSent();
QString shutdownSent();
// "无法执行远程", the action's label ("睡眠", "重启", "关机"), "：" and the system's reason.
QString powerActionFailed(const QString& label, const QString& reason);
QString lockScreenLabel();
QString sleepLabel();
QString restartLabel();
QString shutdownLabel();

// Windows.
QString noWindowToShow();
QString windowSwitchCancelled();
// The name of the desktop when no application's window is in front.
QString desktopName();

}  // namespace zv::app::host_tools::texts
