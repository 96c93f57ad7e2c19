#pragma once
// Shows the user the application's main window again (after a sign-in, or when the browser hands a sign-in back):
// the first of the application's top-level windows, in the order they were made, that is shown, can be the main
// window and is no settings window is restored when minimised, raised and activated. Activating that window is
// what activates the application here; with no such window nothing happens.
//
// Passed over: hidden windows (raising one would reopen what the user closed), panels (tool windows, popups,
// tooltips, splash screens), windows that cannot be the main window (sheets, drawers, sub-windows, desktop and
// foreign windows, and any that takes no focus), and settings windows (see kWindowIdentifierProperty).
//
// Main thread. Without a QGuiApplication (tests without windows) it does nothing.
namespace zv::app::platform {

// The dynamic property that names a window, set on its QWindow (a widget window's windowHandle()); a name that
// contains "settings" in any letter case marks a settings window.
inline constexpr char kWindowIdentifierProperty[] = "zvWindowIdentifier";

void bringAppToFront();

}  // namespace zv::app::platform
