#pragma once
// The paths the remote file tools never touch, in one place: the system's folders, the user's secrets and
// start-up files, the credential file names, and every regular file with more than one name (a hard link, whose
// other names may be in any of those); plus the application folders, which may be read but not written.
//
// A path is matched by identity as well as by text: the device and inode of the path and of each of its
// ancestors are compared with those of the protected folders, so that case (on a case-insensitive file system),
// "..", symbolic links and bind mounts lead nowhere else. The identities are taken afresh for each request.
#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::app::host_tools {

// Folders of the system, protected for reading and writing.
std::span<const std::string_view> protectedSystemRoots();

class ProtectedPaths {
 public:
  // home: the canonical home folder. extra: further folders to protect (the upload staging folder).
  ProtectedPaths(const std::string& home, const std::vector<std::string>& extra);

  // Whether a canonical path is protected. forWrite also refuses the application folders and every hidden
  // component below exemptPrefix's reach (a path inside exemptPrefix is checked only below it: the user chose
  // that folder).
  bool isProtected(const std::string& canonical, bool forWrite, const std::string& exemptPrefix = {}) const;
  // The same for an entry of a folder already found unprotected, with the entry's own status (not following a
  // link): only the entry itself needs looking at (a folder listing of many entries stays cheap).
  bool isProtectedEntry(const std::string& canonical, const struct stat& st) const;

 private:
  using Identity = std::pair<dev_t, ino_t>;
  void add(const std::string& path, bool readOnly);
  bool textInside(const std::string& canonical, bool forWrite) const;
  static bool protectedName(std::string_view name);
  static bool hasOtherNames(const struct stat& st);

  std::vector<std::string> protected_;
  std::vector<std::string> readOnly_;
  std::set<Identity> protectedIds_;
  std::set<Identity> readOnlyIds_;
};

// Text comparison of canonical paths: path equals folder or lies below it ("/" holds every absolute path).
bool isPathInside(std::string_view path, std::string_view folder);

}  // namespace zv::app::host_tools
