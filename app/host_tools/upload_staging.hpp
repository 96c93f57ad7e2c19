#pragma once
// Chunked uploads in progress: each is a file of its own in a private folder of the user (0700, owned by this
// user), named at random and bound to the device that sends it, so that no other caller can write to, finish or
// guess another's transfer. The chunks of one transfer are written one at a time; a transfer left alone past
// the idle limit is removed, and each caller has a quota of transfers and staged bytes.
//
// Any thread. Nothing outside the staging folder is touched here except by place(), which moves a staged file
// to its destination without replacing anything there.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QByteArrayView>
#include <QString>

#include "app/host_tools/file_access_rules.hpp"
#include "app/host_tools/unique_fd.hpp"

namespace zv::app::host_tools {

struct StagingLimits {
  std::int64_t maxFileBytes = 52'428'800;
  std::int64_t callerQuotaBytes = 2 * 52'428'800;
  std::size_t maxTransfersPerCaller = 4;
  std::size_t maxTransfers = 32;
  std::chrono::seconds idleLimit{600};
};

class UploadStaging {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // root: the private folder (made with its missing parents, 0700). Files left there by an earlier run are
  // removed when it is first used.
  explicit UploadStaging(std::string root, StagingLimits limits = {}, Clock now = {});
  // Removes what is still staged: without its transfer a staged file is of no use.
  ~UploadStaging() { clear(); }
  UploadStaging(const UploadStaging&) = delete;
  UploadStaging& operator=(const UploadStaging&) = delete;

  const std::string& root() const { return root_; }
  const StagingLimits& limits() const { return limits_; }

  // Writes bytes at offset into caller's transfer; offset 0 starts it (anew when it runs). Returns the staged
  // size after the write (the chunk's end: anything staged after it is dropped).
  FsResult<std::int64_t> writeChunk(const QString& caller, const std::string& transferId, std::int64_t offset,
                                    QByteArrayView bytes);
  // The staged file of a transfer as the viewer may be told of it.
  std::string stagedPath(const QString& caller, const std::string& transferId);
  // Ends a transfer whose last chunk came: when the staged size is not totalBytes the transfer is dropped and
  // refused (409); otherwise move(directory, name) places the staged file and the transfer ends when it
  // succeeds. A failed move keeps it for the same last chunk sent again.
  FsResult<std::string> finish(const QString& caller, const std::string& transferId, std::int64_t totalBytes,
                               const std::function<FsResult<std::string>(int dirFd, const std::string& name)>& move);
  void discard(const QString& caller, const std::string& transferId);
  // Ends every transfer and removes its staged file.
  void clear();
  // A whole file in one piece: a staged file of its own, placed by move at once and removed when that fails.
  FsResult<std::string> stageWhole(QByteArrayView bytes,
                                   const std::function<FsResult<std::string>(int dirFd, const std::string& name)>& move);
  // Drops the transfers idle past the limit (the tool runs it now and then; every write runs it too).
  void removeExpired();

 private:
  struct Transfer {
    std::mutex lock;  // held while a chunk is written or the transfer finishes
    QString caller;
    std::string file;
    UniqueFd fd;
    // Written under lock; the quota reads it under the staging's mutex alone.
    std::atomic<std::int64_t> size{0};
    std::chrono::steady_clock::time_point lastUsed;  // under lock
    // Set when the transfer is dropped, under either lock.
    std::atomic<bool> ended{false};
  };
  using Key = std::pair<QString, std::string>;

  FsResult<int> directory();  // under mutex_
  FsResult<std::pair<std::string, UniqueFd>> createFile();  // under mutex_
  void removeLocked(const Key& key);  // under mutex_
  std::int64_t stagedBytesOf(const QString& caller) const;  // under mutex_

  std::string root_;
  StagingLimits limits_;
  Clock now_;
  std::mutex mutex_;
  UniqueFd dir_;
  std::map<Key, std::shared_ptr<Transfer>> transfers_;
};

// Moves fromDir/fromName to target (its folder opened anew and checked to be the folder the rules passed) under
// target.name or, when that is taken, "stem_<unixSeconds>.ext"; should that be taken too, the first free of
// "stem_<unixSeconds>_2.ext", "stem_<unixSeconds>_3.ext", ...: never replacing an item. Across file systems the
// bytes are copied into a file created exclusively. The saved path.
FsResult<std::string> placeWithoutOverwrite(int fromDir, const std::string& fromName, const UploadTarget& target,
                                            const FileAccessRules& rules, std::int64_t unixSeconds);
// The path the kernel holds for fd: the file tools compare it with the path they checked.
std::string descriptorPath(int fd);

}  // namespace zv::app::host_tools
