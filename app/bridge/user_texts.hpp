#pragma once
// The user texts for a refused dial and an ended session, chosen from the server's code or the core's reason,
// and a file size.
#include <cstdint>

#include <QString>

namespace zv::app::bridge {

// Removes web addresses: "(https://...)" with the blanks before it goes, a bare address becomes "云端节点".
QString stripURLFragments(const QString& text);
QString dialRefusalMessage(const QString& code);
QString disconnectReasonMessage(const QString& reason);
// A file's size for the user, in the system locale's words.
QString fileSizeText(std::int64_t bytes);

}  // namespace zv::app::bridge
