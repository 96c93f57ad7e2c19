#pragma once

#include <QWidget>

class QScrollArea;

namespace zv::app::workbench::ui {

// The white right-hand side of the sign-in and permission pages: a plain white surface whose content scrolls
// vertically without showing scroll bars, so a short window still reaches the lower buttons by wheel or keyboard.
// `side` gets the white palette and a zero-margin layout holding the returned area; the caller sets its content.
QScrollArea* makeWhiteScrollingSide(QWidget* side);

}  // namespace zv::app::workbench::ui
