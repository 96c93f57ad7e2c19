#pragma once
// Where the running program is installed, and whether an update can replace it in place: only a tree unpacked
// from a release bundle (its program in bin/, its signed list in bundle/) whose folder and parent folder this
// user may write, staged beside it so that the swap is a rename. A build tree or a system package is offered the
// verified bundle instead.
#include <optional>

#include <QString>

namespace zv::app::update {

// The root of the bundle install tree that holds programPath ("<root>/bin/zvremote"), canonical; none for a
// program installed any other way.
std::optional<QString> bundleInstallRoot(const QString& programPath);

// Whether the program at programPath was installed by the system's package manager: dpkg's list of the package
// "zvremote" names it. The list is looked for in the administrative folder of the root the program's /usr lies
// in ("/" for /usr/bin/zvremote; R for R/usr/..., a package installed with dpkg --root=R).
bool installedByPackageManager(const QString& programPath);

// Whether this user may write the path (the system's access check, which knows read-only mounts and immutable
// files).
bool isWritable(const QString& path);

// The folder a new work folder goes in: beside the install tree when it can be replaced in place, else the
// cache folder.
QString workFolderParent(const std::optional<QString>& installRoot, const QString& cacheFolder);

enum class InstallChoice { inPlace, manual };
// In place when the tree and its parent folder are writable and the work folder lies beside the tree.
InstallChoice chooseInstallation(const std::optional<QString>& installRoot, const QString& workFolder);

}  // namespace zv::app::update
