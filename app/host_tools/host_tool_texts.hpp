#pragma once
// The texts the host's tools answer with, one function a text. They reach the viewer's user in error replies;
// sizes are given in decimal units.
#include <cstdint>

#include <QString>

namespace zv::app::host_tools::texts {

QString unknownMethod();  // followed by the method name
QString toolStopped();

// Request records that do not decode.
QString badDownloadRequest();
QString badChunkDownloadRequest();
QString badUploadRequest();
QString badChunkUploadRequest();
QString badMkdirRequest();

// The path rules.
QString invalidPath();
QString pathNotAbsolute();
QString writeThroughSymlink();
QString invalidItemName();
QString parentMissing();
QString outsideReceiveFolder();
QString protectedPath();
QString invalidUploadName();
QString invalidFolderName();
QString pathChanged();

// Browsing and transfer.
QString folderMissing(const QString& path);
QString fileMissingOrFolder();
QString notARegularFile();
QString wholeDownloadTooLarge(std::int64_t size);
QString chunkedDownloadTooLarge(std::int64_t size);
QString uploadBase64Invalid();
QString chunkBase64Invalid();
QString uploadTooLarge();
QString wholeUploadTooLarge();
QString invalidTransferId();
QString invalidOffset();
QString stagedSizeExceeded();
QString stagingExpired();
QString chunkGap();
QString uploadSizeMismatch(std::int64_t declared, std::int64_t received);
QString uploadQuotaExceeded();
QString noFreeName();

}  // namespace zv::app::host_tools::texts
