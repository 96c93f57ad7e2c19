#include "app/host_tools/window_enumeration.hpp"

#include "app/host_tools/window_manager.hpp"

namespace zv::app::host_tools {
namespace {

constexpr double kMinOpacity = 0.15;
constexpr double kMainWidth = 260;
constexpr double kMainHeight = 200;
constexpr double kTitleBonus = 40;

}  // namespace

const std::set<std::string>& systemOwnerNames() {
  static const std::set<std::string> names = {
      "Window Server", "WindowServer",   "Dock",       "Control Center",     "ControlCenter",      "Notification Center",
      "NotificationCenter", "SystemUIServer", "Spotlight", "Wallpaper", "loginwindow", "TextInputMenuAgent",
      "TextInputSwitcher", "UniversalControl", "CursorUIViewService", "ScreenCaptureKit"};
  return names;
}

bool qualifies(const platform::DesktopWindow& w, double minWidth, double minHeight) {
  return w.appLayer && w.pid > 0 && !w.ownerName.empty() && !systemOwnerNames().contains(w.ownerName) &&
         w.frame.width >= minWidth && w.frame.height >= minHeight && !(w.opacity && *w.opacity < kMinOpacity);
}

double windowScore(const WindowFrame& frame, const QString& title, const WindowFrame& reference,
                   const QString& referenceTitle) {
  double score = std::abs(frame.x - reference.x) + std::abs(frame.y - reference.y) +
                 std::abs(frame.width - reference.width) + std::abs(frame.height - reference.height);
  if (!referenceTitle.isEmpty() && title == referenceTitle) score -= kTitleBonus;
  return score;
}

const CandidateMeta& preferredWindow(const std::vector<CandidateMeta>& list, const std::optional<FrontWindow>& hint) {
  if (hint) {
    const CandidateMeta* best = &list.front();
    double bestScore = windowScore(best->bounds, best->title, hint->frame, hint->title);
    for (const auto& c : list) {
      const double score = windowScore(c.bounds, c.title, hint->frame, hint->title);
      if (score < bestScore) {
        best = &c;
        bestScore = score;
      }
    }
    return *best;
  }
  for (const auto& c : list)
    if (c.bounds.width >= kMainWidth && c.bounds.height >= kMainHeight) return c;
  return list.front();
}

std::optional<std::size_t> leadingWindowIndex(const std::optional<ActiveSingleWindowTarget>& target,
                                              const std::vector<CandidateMeta>& windows, std::int32_t frontmostPID) {
  if (windows.empty()) return std::nullopt;
  if (target) {
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (windows[i].windowID == target->windowID || windows[i].pid == target->pid) return i;
  }
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].pid == frontmostPID) return i;
  return 0;
}

QString trimmedTitle(const std::string& title) { return QString::fromStdString(title).trimmed(); }

const platform::CaptureDisplay* displayAt(const std::vector<platform::CaptureDisplay>& displays, double x, double y) {
  for (const auto& d : displays) {
    const auto& r = d.frame;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return &d;
  }
  return nullptr;
}

}  // namespace zv::app::host_tools
