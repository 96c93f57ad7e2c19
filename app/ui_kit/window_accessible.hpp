#pragma once
// A window of the program's own that is a plain widget (the main window, the settings window) reads as a frame
// named by its title, as a main window would: Qt reads a plain widget as a filler, which a screen reader does
// not take for a window to announce.
#include <QWidget>

namespace zv::app::ui_kit {

// Call in the window's constructor, before assistive technology first asks for it.
void markAsWindow(QWidget* window);

}  // namespace zv::app::ui_kit
