#pragma once
// The main window's sizes on a screen: it opens tall enough for the whole register form where the screen has
// room, and never asks for more than the screen's free area (a high scale factor leaves few logical pixels).
#include <QSize>

namespace zv::app::workbench {

inline constexpr QSize kWindowMinimum{920, 610};
inline constexpr QSize kWindowOpening{920, 760};

// available: the screen's free area less the window's frame.
QSize windowMinimum(QSize available);
QSize windowOpeningSize(QSize available);

}  // namespace zv::app::workbench
