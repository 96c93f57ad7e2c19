#pragma once
// The rows of a flat list (a pop-up's choices, a folder's entries) as assistive technology reads them: each row is
// shown only while its list shows, and is off screen while scrolled out of the list's area. Qt's own rows report
// themselves shown whenever they lie inside the list's rectangle, even in a closed pop-up, a hidden window or a
// page that is not on top, so a screen reader would read choices nobody sees.
#include <QAbstractItemView>

namespace zv::app::ui_kit {

// Call before assistive technology first asks for `list` (right after making it).
void followListShowing(QAbstractItemView* list);

}  // namespace zv::app::ui_kit
