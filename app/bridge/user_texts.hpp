#pragma once
// The user texts for a refused dial and an ended session, chosen from the server's code or the core's reason.
#include <QString>

namespace zv::app::bridge {

// Removes web addresses: "(https://...)" with the blanks before it goes, a bare address becomes "云端节点".
QString stripURLFragments(const QString& text);
QString dialRefusalMessage(const QString& code);
QString disconnectReasonMessage(const QString& reason);

}  // namespace zv::app::bridge
