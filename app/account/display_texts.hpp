#pragma once
// How the views show a path under a home folder. A pure function; any thread.
#include <QString>

namespace zv::app::account {

// A path inside a user's home folder as "~/..." ("~" for the folder itself), whoever the user is: "/home/<user>"
// here, "/Users/<user>" on a peer that reports macOS paths. Anything else unchanged.
QString prettyPath(const QString& path);

}  // namespace zv::app::account
