#pragma once
// The local side of a transfer: a picked file opened as an upload's source (its size known before a byte is
// read), a downloaded file written whole or not at all, and a free name for one in the received-files folder.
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

// A path in folder (made when missing) for a file named name that no entry there has: name itself, else
// "stem (2).ext", "stem (3).ext" and so on up to a bound; the error text when there is none.
std::expected<QString, QString> freePathIn(const QString& folder, const QString& name);

}  // namespace zv::app::tools_sheets
