#pragma once
// The rules every path of a remote file request passes before the file system is touched: one canonical
// absolute path for the request's text, no writing through a symbolic link or into a missing folder, the
// receive-folder restriction, and the protected paths. They also decide where an upload lands and which names a
// viewer may create. A refusal carries an HTTP-like code and the text for the viewer's user.
//
// Paths are the file system's bytes. On the wire they are UTF-8 text: a name that is not UTF-8 is shown with the
// replacement character, and such a text still finds the one entry of its folder that it stands for.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "app/host_tools/protected_paths.hpp"

namespace zv::app::host_tools {

struct FsError {
  int code = 0;  // 400, 403, 404, 409, 413; 500 for a failure of the file system itself
  QString message;
};
template <class T>
using FsResult = std::expected<T, FsError>;

// A failure of the file system, with the system's own words for errno.
FsError platformError(int error);

// What the rules read, afresh for each request.
struct FileAccessSettings {
  std::string home;
  // The folder received files go to, created when missing (any thread); none or not absolute: the home folder.
  std::function<QString()> receiveFolder;
  // Whether file transfer is confined to the receive folder (any thread).
  std::function<bool()> restrictToReceiveFolder;
  // The private folder uploads are staged in; protected from the file methods themselves.
  std::string stagingRoot;
};

// The path as the viewer sees it: the bytes as UTF-8, with the replacement character where they are not.
QString displayPath(std::string_view bytes);
// Every existing symbolic link resolved, "." and ".." removed, no trailing "/"; what does not exist is taken
// as written. path is absolute.
std::string canonicalPath(std::string_view path);
std::string parentPath(const std::string& path);
std::string lastPathComponent(std::string_view path);
std::string joinPath(const std::string& folder, std::string_view name);

// Where an upload lands: a checked folder and a name that passed the name rules; the name gets the time of the
// upload when it is taken at the moment of writing.
struct UploadTarget {
  std::string folder;
  std::string name;
};

class FileAccessRules {
 public:
  // Reads the settings and the protected folders' identities once, for one request.
  explicit FileAccessRules(const FileAccessSettings& settings);

  const std::string& home() const { return home_; }
  const std::string& receiveFolder() const { return receiveFolder_; }
  bool restricted() const { return restricted_; }

  FsResult<std::string> validatePath(const QString& raw, bool forWrite) const;
  // validatePath, then the receive-folder restriction, then the protected paths.
  FsResult<std::string> checkPathPolicy(const QString& raw, bool forWrite) const;
  bool isSensitivePath(const std::string& canonical, bool forWrite) const;
  // For an entry of a folder that passed checkPathPolicy: the entry's own status and name.
  bool isSensitiveEntry(const std::string& canonical, const struct stat& st) const;
  bool insideReceiveFolder(const std::string& canonical) const;

  // The blank folder is the receive folder; the name keeps only its last component, trimmed.
  FsResult<UploadTarget> resolveUploadDestination(const QString& dirPath, const QString& fileName) const;
  // The name for a new folder (its last component, trimmed), or the refusal.
  static FsResult<std::string> newFolderName(const QString& requested);

 private:
  std::string home_;
  bool restricted_ = false;
  ProtectedPaths protected_;
  std::string receiveFolder_;
};

}  // namespace zv::app::host_tools
