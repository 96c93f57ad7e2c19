#pragma once
// The kit's pictures that only decorate (a symbol beside its text, the live dot, the logo, the platform tile).
// While such a view has no accessible name of its own, assistive technology is told that it is not shown, so
// that a screen reader passes over it; given a name, it reads as an image of that name.
#include <QWidget>

namespace zv::app::ui_kit {

void markDecorative(QWidget* view);

}  // namespace zv::app::ui_kit
