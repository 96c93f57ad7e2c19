#pragma once
// The colours of the file-transfer sheet beyond the kit's palette: each entry kind's tint and the system's
// tertiary label, green and orange.
#include <QColor>

#include "app/tools_sheets/remote_files_rules.hpp"

namespace zv::app::tools_sheets::ui {

QColor kindColour(EntryKind kind);
QColor tertiaryLabel();
QColor systemGreen();
QColor systemOrange();

}  // namespace zv::app::tools_sheets::ui
