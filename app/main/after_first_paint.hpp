#pragma once
// Runs something once a window is first on the screen: after the first exposure of its native window, on the
// next turn of the event loop, by which the window's first picture has been drawn.
#include <functional>

#include <QWidget>

namespace zv::app::shell {

// window must have been shown; then runs once, unless window goes first.
void afterFirstPaint(QWidget& window, std::function<void()> then);

}  // namespace zv::app::shell
