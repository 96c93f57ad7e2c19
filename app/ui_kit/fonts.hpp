#pragma once
// The fonts of the windows: Noto Sans CJK SC, so that the Chinese texts render, sized in logical pixels as the
// layouts are.
#include <QFont>

namespace zv::app::ui_kit {

QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// Digits of equal width, for counters that change while shown.
QFont uiMonospacedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace zv::app::ui_kit
