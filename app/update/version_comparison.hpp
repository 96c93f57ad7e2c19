#pragma once
// The version gate: whether the release a manifest describes is newer than the running program. Versions compare
// as dotted numbers (a part with a tag, "0-beta", counts as 0, so "2.0-beta" is 2.0); the build decides a tie.
#include <QString>

namespace zv::app::update {

// Trimmed, and one leading "v" or "V" removed.
QString normalizeVersionString(const QString& version);

bool isRemoteNewer(const QString& remoteVersion, const QString& remoteBuild, const QString& localVersion,
                   const QString& localBuild);

}  // namespace zv::app::update
