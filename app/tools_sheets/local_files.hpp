#pragma once
// The local side of a transfer: a picked file opened as an upload's source (its size known before a byte is
// read), and a downloaded file written whole or not at all.
#include <expected>
#include <memory>

#include <QByteArray>
#include <QString>

#include "app/bridge/service_records.hpp"

namespace zv::app::tools_sheets {

// A regular file opened for reading, read in pieces; the error text when it cannot be.
std::expected<std::shared_ptr<bridge::UploadSource>, QString> openUploadFile(const QString& path);

// Writes data to path through a temporary file that replaces path only once every byte is written.
std::expected<void, QString> saveWholeFile(const QString& path, const QByteArray& data);

}  // namespace zv::app::tools_sheets
