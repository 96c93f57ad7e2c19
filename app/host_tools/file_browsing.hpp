#pragma once
// Browsing the host's folders for a viewer: one folder's entries with its parent and the quick-access folders,
// and a new folder. Synchronous; every path goes through the access rules first.
#include <optional>
#include <string>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/file_access_rules.hpp"

namespace zv::app::host_tools {

// Folders first, then files, each by name as a file browser orders them (case ignored, runs of digits by value);
// hidden and protected entries and dangling links left out; a link listed under its own name with its
// target's path, kind and size.
FsResult<peer_rpc::RemoteFSListResponse> listDirectory(const FileAccessRules& rules,
                                                       const std::optional<QString>& path);
// The new folder's path.
FsResult<QString> makeDirectory(const FileAccessRules& rules, const QString& dirPath, const QString& folderName);

}  // namespace zv::app::host_tools
