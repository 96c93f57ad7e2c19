#pragma once
// The rules by which the host picks application windows from the window manager's list: which windows count,
// how windows are ranked against a reference frame and title, which window of an application is its main one,
// and which entry of the window list leads. Pure functions; the look-ups that read the desktop are
// WindowManager's.
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "app/platform/workspace/window_control.hpp"

namespace zv::app::host_tools {

using platform::WindowFrame;

struct ActiveSingleWindowTarget;

// One window of a list: its number, process, application (or owner) name, title and frame.
struct CandidateMeta {
  std::uint32_t windowID = 0;
  std::int32_t pid = 0;
  QString appName;
  QString title;
  WindowFrame bounds;
};

// An application's front window.
struct FrontWindow {
  WindowFrame frame;
  QString title;
};

// Whole points, halves away from zero.
inline int roundPoints(double v) { return static_cast<int>(std::lround(v)); }

// Owners whose windows are never application windows (compared exactly).
const std::set<std::string>& systemOwnerNames();

// Whether a window of the list counts as an application window of at least minWidth x minHeight: an ordinary
// window, of a process that says who it is, whose owner is no system component, and not nearly transparent.
bool qualifies(const platform::DesktopWindow& w, double minWidth, double minHeight);

// The window's distance from a reference frame, 40 less when the reference has a title and the window's equals it.
double windowScore(const WindowFrame& frame, const QString& title, const WindowFrame& reference,
                   const QString& referenceTitle);

// The window of list nearest to the hint (lowest score, the earlier on a tie), else the first of at least
// 260 x 200, else the first. list is not empty.
const CandidateMeta& preferredWindow(const std::vector<CandidateMeta>& list, const std::optional<FrontWindow>& hint);

// The entry that leads the window list: the target's window or application, else the frontmost application's,
// else the first; none for an empty list.
std::optional<std::size_t> leadingWindowIndex(const std::optional<ActiveSingleWindowTarget>& target,
                                              const std::vector<CandidateMeta>& windows, std::int32_t frontmostPID);

QString trimmedTitle(const std::string& title);

// The display that holds the point, and the one that holds the frame's midpoint; none outside every display.
const platform::CaptureDisplay* displayAt(const std::vector<platform::CaptureDisplay>& displays, double x, double y);
inline const platform::CaptureDisplay* displayOf(const std::vector<platform::CaptureDisplay>& displays,
                                                 const WindowFrame& f) {
  return displayAt(displays, f.x + f.width / 2, f.y + f.height / 2);
}

}  // namespace zv::app::host_tools
