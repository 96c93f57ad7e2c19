#pragma once
// Files to and from a viewer: a whole file or one chunk of it sent, a whole file or one chunk received.
// Synchronous. Only regular files are read: each is opened once, without following a last link and without
// waiting on a device or pipe, checked through that descriptor and read through it, never past what the reply
// may carry. Received files never replace anything.
#include <cstdint>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/file_access_rules.hpp"
#include "app/host_tools/upload_staging.hpp"

namespace zv::app::host_tools {

struct TransferLimits {
  // A whole file travels in one reply or request: with Base64 (a third more) and its record it stays under the
  // peer RPC's 12 MB frame limit. Larger files go in chunks.
  static constexpr std::int64_t kWholeFileBytes = 8 * 1024 * 1024;
  // The largest file sent or received in chunks.
  static constexpr std::int64_t kChunkedFileBytes = 52'428'800;
  // The chunks a download is served in; the largest piece an upload may send.
  static constexpr std::int64_t kMinChunkBytes = 65'536;
  static constexpr std::int64_t kMaxChunkBytes = 4'194'304;
  // The most an upload's request text may hold: its piece in Base64 and room for its names. A longer one is
  // refused before it is decoded.
  static constexpr qsizetype kRequestNamesBytes = 64 * 1024;
  static constexpr qsizetype requestBytesFor(std::int64_t piece) {
    return static_cast<qsizetype>((piece + 2) / 3 * 4) + kRequestNamesBytes;
  }
};

FsResult<peer_rpc::RemoteFSDownloadResponse> downloadFile(const FileAccessRules& rules, const QString& path);
FsResult<peer_rpc::RemoteFSChunkDownloadResponse> downloadFileChunk(
    const FileAccessRules& rules, const peer_rpc::RemoteFSChunkDownloadRequest& request);
// The request is taken over: its Base64 is decoded in its own buffer.
FsResult<peer_rpc::RemoteFSUploadResponse> uploadFile(const FileAccessRules& rules, UploadStaging& staging,
                                                      peer_rpc::RemoteFSUploadRequest request);
// caller: the device that sends the chunks; its transfers are its own.
FsResult<peer_rpc::RemoteFSUploadResponse> uploadFileChunk(const FileAccessRules& rules, UploadStaging& staging,
                                                           const QString& caller,
                                                           peer_rpc::RemoteFSChunkUploadRequest request);

// Letters and digits of any script and "-"; none when nothing is left or the identifier is too long to keep.
std::optional<std::string> sanitizedTransferId(const QString& transferId);

}  // namespace zv::app::host_tools
