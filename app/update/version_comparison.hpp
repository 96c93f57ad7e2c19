#pragma once
// The version gate: whether the release a manifest describes is newer than the running program. Versions compare
// as dotted numbers; a pre-release ("2.0-beta.2": a "-" inside a part, and everything after it) comes before its
// release, pre-releases of one version compare by their tags; the build decides a tie.
#include <QString>

namespace zv::app::update {

// Trimmed, and one leading "v" or "V" removed.
QString normalizeVersionString(const QString& version);

bool isRemoteNewer(const QString& remoteVersion, const QString& remoteBuild, const QString& localVersion,
                   const QString& localBuild);

}  // namespace zv::app::update
