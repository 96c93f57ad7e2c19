#include "app/tools_sheets/ui/sheet_colours.hpp"

#include "app/ui_kit/theme.hpp"

namespace zv::app::tools_sheets::ui {

using ui_kit::QXTheme;

QColor kindColour(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder: return QXTheme::brandBlue();
    case EntryKind::image: return QColor::fromRgb(175, 82, 222);   // purple
    case EntryKind::video: return QColor::fromRgb(88, 86, 214);    // indigo
    case EntryKind::audio: return QColor::fromRgb(255, 45, 85);    // pink
    case EntryKind::archive: return systemOrange();
    case EntryKind::pdf: return QXTheme::systemRed();
    case EntryKind::document: break;
  }
  return QXTheme::srgb(0.36, 0.44, 0.56);
}

QColor tertiaryLabel() { return QColor::fromRgbF(0, 0, 0, 0.25); }
QColor systemGreen() { return QColor::fromRgb(52, 199, 89); }
QColor systemOrange() { return QColor::fromRgb(255, 149, 0); }

}  // namespace zv::app::tools_sheets::ui
