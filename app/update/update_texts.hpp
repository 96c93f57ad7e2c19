#pragma once
// The user texts of updates: the check's failures, the download's, the bundle checks' (with their error codes,
// update_error.hpp) and the installation's.
#include <cstdint>

#include <QString>

namespace zv::app::update::texts {

// The check.
QString updateAddressInvalid();
QString checkNetworkFailed();
QString checkServerFailed(int status);
QString releaseInfoIncomplete();
// The download.
QString workFolderFailedPrefix();
QString downloadFailedPrefix();
QString downloadHttpFailed(int status);
QString downloadInterrupted();
QString downloadTimedOut();
QString downloadNoSpace(std::int64_t needed, std::int64_t available);
// The bundle checks and the staging, by error code.
QString integrityFailed();
QString unpackFailed();
QString contentRefused();
QString signatureRefused();
QString stagingFailed();
// The installation.
QString installStartFailedPrefix();
QString openedInstallerMessage();
// The offer's channel.
QString channelLabel();
// The debug log's line of a failed attempt: the error's code, the user's text and, after a blank, the detail.
QString attemptFailedLog(int code, const QString& text, const QString& detail);

}  // namespace zv::app::update::texts
