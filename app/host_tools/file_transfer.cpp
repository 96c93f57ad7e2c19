#include "app/host_tools/file_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QByteArray>
#include <QDateTime>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/unique_fd.hpp"

namespace zv::app::host_tools {
namespace {

constexpr qsizetype kMaxTransferIdLength = 128;

struct OpenedFile {
  UniqueFd fd;
  std::int64_t size = 0;
};

// The regular file at a checked path, through one descriptor: a folder or a missing file is refused, and so is
// anything that is not a regular file (a device, a pipe, a socket), before any byte is read.
FsResult<OpenedFile> openRegularFile(const FileAccessRules& rules, const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EISDIR) return std::unexpected(FsError{400, texts::fileMissingOrFolder()});
    if (errno == ELOOP) return std::unexpected(FsError{403, texts::pathChanged()});
    return std::unexpected(platformError(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(platformError(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(FsError{400, texts::fileMissingOrFolder()});
  if (!S_ISREG(st.st_mode)) return std::unexpected(FsError{400, texts::notARegularFile()});
  // What was opened is what was checked.
  if (descriptorPath(fd.get()) != path || rules.isSensitiveEntry(path, st)) {
    return std::unexpected(FsError{403, texts::pathChanged()});
  }
  return OpenedFile{std::move(fd), static_cast<std::int64_t>(st.st_size)};
}

// Up to limit bytes from offset; fewer at the end of the file.
FsResult<QByteArray> readAt(int fd, std::int64_t offset, std::int64_t limit) {
  QByteArray bytes(static_cast<qsizetype>(limit), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platformError(errno));
    if (n == 0) break;
    got += n;
  }
  bytes.truncate(got);
  return bytes;
}

// Standard Base64 with padding; a line break or any other character outside it fails. Decoded in the text's own
// buffer when nothing else shares it.
std::optional<QByteArray> fromBase64(QByteArray text) {
  auto decoded = QByteArray::fromBase64Encoding(std::move(text), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(decoded.decoded);
}

}  // namespace

std::optional<std::string> sanitizedTransferId(const QString& transferId) {
  QString kept;
  for (const QChar c : transferId) {
    if (c.isLetterOrNumber() || c == u'-') kept.append(c);
  }
  if (kept.isEmpty() || kept.size() > kMaxTransferIdLength) return std::nullopt;
  return kept.toUtf8().toStdString();
}

FsResult<peer_rpc::RemoteFSDownloadResponse> downloadFile(const FileAccessRules& rules, const QString& path) {
  const auto checked = rules.checkPathPolicy(path, false);
  if (!checked) return std::unexpected(checked.error());
  auto file = openRegularFile(rules, *checked);
  if (!file) return std::unexpected(file.error());
  if (file->size > TransferLimits::kWholeFileBytes) {
    return std::unexpected(FsError{413, texts::wholeDownloadTooLarge(file->size)});
  }
  // One byte past the limit tells a file that grew since it was looked at.
  auto bytes = readAt(file->fd.get(), 0, TransferLimits::kWholeFileBytes + 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > TransferLimits::kWholeFileBytes) {
    return std::unexpected(FsError{413, texts::wholeDownloadTooLarge(bytes->size())});
  }
  return peer_rpc::RemoteFSDownloadResponse{displayPath(lastPathComponent(*checked)), bytes->toBase64(), bytes->size()};
}

FsResult<peer_rpc::RemoteFSChunkDownloadResponse> downloadFileChunk(
    const FileAccessRules& rules, const peer_rpc::RemoteFSChunkDownloadRequest& request) {
  const auto checked = rules.checkPathPolicy(request.path, false);
  if (!checked) return std::unexpected(checked.error());
  auto file = openRegularFile(rules, *checked);
  if (!file) return std::unexpected(file.error());
  const QString name = displayPath(lastPathComponent(*checked));
  const std::int64_t total = file->size;
  if (total > TransferLimits::kChunkedFileBytes) return std::unexpected(FsError{413, texts::chunkedDownloadTooLarge(total)});
  if (request.offset < 0) return std::unexpected(FsError{400, texts::invalidOffset()});
  if (total < 1 || request.offset >= total)
    return peer_rpc::RemoteFSChunkDownloadResponse{name, total, request.offset, {}, true};
  const std::int64_t length =
      std::clamp<std::int64_t>(request.length, TransferLimits::kMinChunkBytes, TransferLimits::kMaxChunkBytes);
  auto bytes = readAt(file->fd.get(), request.offset, length);
  if (!bytes) return std::unexpected(bytes.error());
  const bool eof = bytes->isEmpty() || request.offset + bytes->size() >= total;
  return peer_rpc::RemoteFSChunkDownloadResponse{name, total, request.offset, bytes->toBase64(), eof};
}

FsResult<peer_rpc::RemoteFSUploadResponse> uploadFile(const FileAccessRules& rules, UploadStaging& staging,
                                                      peer_rpc::RemoteFSUploadRequest request) {
  const auto bytes = fromBase64(std::move(request.data_base64));
  if (!bytes) return std::unexpected(FsError{400, texts::uploadBase64Invalid()});
  if (bytes->size() > TransferLimits::kWholeFileBytes) return std::unexpected(FsError{413, texts::wholeUploadTooLarge()});
  const auto target = rules.resolveUploadDestination(request.dir_path, request.file_name);
  if (!target) return std::unexpected(target.error());
  const auto saved = staging.stageWhole(*bytes, [&](int dir, const std::string& name) {
    return placeWithoutOverwrite(dir, name, *target, rules, QDateTime::currentSecsSinceEpoch());
  });
  if (!saved) return std::unexpected(saved.error());
  return peer_rpc::RemoteFSUploadResponse{displayPath(*saved), bytes->size()};
}

FsResult<peer_rpc::RemoteFSUploadResponse> uploadFileChunk(const FileAccessRules& rules, UploadStaging& staging,
                                                           const QString& caller,
                                                           peer_rpc::RemoteFSChunkUploadRequest request) {
  if (request.total_bytes > TransferLimits::kChunkedFileBytes) return std::unexpected(FsError{413, texts::uploadTooLarge()});
  // A transfer to a place it may not go fails at its first chunk.
  if (const auto target = rules.resolveUploadDestination(request.dir_path, request.file_name); !target) {
    return std::unexpected(target.error());
  }
  const auto bytes = fromBase64(std::move(request.data_base64));
  if (!bytes) return std::unexpected(FsError{400, texts::chunkBase64Invalid()});
  const auto id = sanitizedTransferId(request.transfer_id);
  if (!id) return std::unexpected(FsError{400, texts::invalidTransferId()});
  if (request.offset < 0 || request.total_bytes < 0) return std::unexpected(FsError{400, texts::invalidOffset()});
  if (request.offset > TransferLimits::kChunkedFileBytes - bytes->size()) {
    staging.discard(caller, *id);
    return std::unexpected(FsError{413, texts::stagedSizeExceeded()});
  }
  const auto end = staging.writeChunk(caller, *id, request.offset, *bytes);
  if (!end) return std::unexpected(end.error());
  if (!request.is_final) return peer_rpc::RemoteFSUploadResponse{displayPath(staging.stagedPath(caller, *id)), *end};
  const auto target = rules.resolveUploadDestination(request.dir_path, request.file_name);
  if (!target) return std::unexpected(target.error());
  const auto saved = staging.finish(caller, *id, request.total_bytes, [&](int dir, const std::string& name) {
    return placeWithoutOverwrite(dir, name, *target, rules, QDateTime::currentSecsSinceEpoch());
  });
  if (!saved) return std::unexpected(saved.error());
  return peer_rpc::RemoteFSUploadResponse{displayPath(*saved), request.total_bytes};
}

}  // namespace zv::app::host_tools
