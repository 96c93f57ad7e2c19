// The window manager's look-ups of the desktop: windows, the displays that hold them, an application's main and
// front windows, and the items of the window list. Nothing is kept between calls.
#include <algorithm>

#include "app/host_tools/window_manager.hpp"

namespace zv::app::host_tools {
namespace {

// Minimum sizes of the windows each look-up takes.
constexpr double kDisplayWindowWidth = 200, kDisplayWindowHeight = 140;
constexpr double kCandidateWidth = 180, kCandidateHeight = 130;
constexpr double kItemWidth = 160, kItemHeight = 120;

CandidateMeta metaOf(const platform::DesktopWindow& w, QString name) {
  return {w.windowId, w.pid, std::move(name), trimmedTitle(w.title), w.frame};
}

peer_rpc::RemoteWindowItem itemOf(const CandidateMeta& c) {
  return {c.windowID, c.pid, c.appName, c.title, roundPoints(c.bounds.width), roundPoints(c.bounds.height), true,
          QString()};
}

}  // namespace

std::optional<platform::DesktopWindow> WindowManager::desktopWindow(std::uint32_t windowID) {
  const auto list = parts_.windows->windows(false);
  if (!list) return std::nullopt;
  for (const auto& w : *list)
    if (w.windowId == windowID) return w;
  return std::nullopt;
}

std::optional<std::vector<platform::CaptureDisplay>> WindowManager::displays() {
  auto content = parts_.capture->shareableContent(false);
  if (!content || content->displays.empty()) return std::nullopt;
  return std::move(content->displays);
}

std::optional<WindowFrame> WindowManager::windowBounds(std::uint32_t windowID) {
  return parts_.windows->frame(windowID);
}

std::int32_t WindowManager::frontmostPid() {
  const std::uint32_t active = parts_.windows->activeWindow();
  if (active == 0) return 0;
  const auto w = desktopWindow(active);
  return w ? w->pid : 0;
}

std::optional<std::uint32_t> WindowManager::preferredDisplayID(std::optional<std::int32_t> pid) {
  const auto all = displays();
  if (!all) return std::nullopt;
  if (pid && *pid > 0) {
    if (const auto front = frontWindowGeometry(*pid)) {
      if (const auto* d = displayOf(*all, front->frame)) return d->displayId;
    }
  }
  if (const auto list = parts_.windows->windows(true)) {
    // The application's first window of some size, else anybody's.
    for (const bool ownOnly : {true, false}) {
      if (ownOnly && !(pid && *pid > 0)) continue;
      for (const auto& w : *list) {
        if ((!ownOnly || w.pid == *pid) && qualifies(w, kDisplayWindowWidth, kDisplayWindowHeight)) {
          if (const auto* d = displayOf(*all, w.frame)) return d->displayId;
          break;
        }
      }
    }
  }
  if (parts_.pointer) {
    if (const auto p = parts_.pointer()) {
      if (const auto* d = displayAt(*all, p->x, p->y)) return d->displayId;
    }
  }
  const auto main = std::find_if(all->begin(), all->end(), [](auto& d) { return d.primary; });
  return main != all->end() ? main->displayId : all->front().displayId;
}

std::optional<FrontWindow> WindowManager::frontWindowGeometry(std::int32_t pid) {
  if (pid <= 0 || pid == parts_.ownPid) return std::nullopt;
  const auto list = parts_.windows->windows(true);
  if (!list) return std::nullopt;
  // The application's focused window, else its top-most (its main one); dialogs and utility windows pass.
  const std::uint32_t active = parts_.windows->activeWindow();
  const auto usable = [&](const platform::DesktopWindow& w) { return w.pid == pid && w.appLayer && !w.auxiliary; };
  auto chosen = std::find_if(list->begin(), list->end(), [&](auto& w) { return w.windowId == active && usable(w); });
  if (chosen == list->end()) chosen = std::find_if(list->begin(), list->end(), usable);
  if (chosen == list->end() || chosen->frame.width < kItemWidth || chosen->frame.height < kItemHeight)
    return std::nullopt;
  return FrontWindow{chosen->frame, trimmedTitle(chosen->title)};
}

std::optional<CandidateMeta> WindowManager::bestCandidateWindow(std::int32_t pid, const WindowNumbers& excluded) {
  if (pid <= 0) return std::nullopt;
  const auto list = parts_.windows->windows(true);
  if (!list) return std::nullopt;
  std::vector<CandidateMeta> candidates;
  for (const auto& w : *list) {
    if (w.pid == pid && qualifies(w, kCandidateWidth, kCandidateHeight) && !excluded.contains(w.windowId))
      candidates.push_back(metaOf(w, QString::fromStdString(w.ownerName)));
  }
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return candidates.front();
  return preferredWindow(candidates, frontWindowGeometry(pid));
}

std::optional<std::int32_t> WindowManager::frontmostOwnerPID(const std::set<std::int32_t>& pids,
                                                             const WindowNumbers& excluded) {
  const auto list = parts_.windows->windows(true);
  if (!list) return std::nullopt;
  for (const auto& w : *list) {
    if (pids.contains(w.pid) && qualifies(w, kItemWidth, kItemHeight) && !excluded.contains(w.windowId)) return w.pid;
  }
  return std::nullopt;
}

std::map<std::int32_t, QString> WindowManager::regularAppNames() {
  std::map<std::int32_t, QString> apps;
  if (const auto list = parts_.windows->windows(false)) {
    for (const auto& w : *list)
      if (w.appLayer && w.pid > 0 && w.pid != parts_.ownPid) apps.emplace(w.pid, QString::fromStdString(w.ownerName));
  }
  return apps;
}

std::optional<peer_rpc::RemoteWindowItem> WindowManager::windowItem(std::uint32_t windowID,
                                                                    const WindowNumbers& excluded) {
  if (excluded.contains(windowID)) return std::nullopt;
  const auto w = desktopWindow(windowID);
  if (!w || !qualifies(*w, kItemWidth, kItemHeight)) return std::nullopt;
  const auto apps = regularAppNames();
  const auto app = apps.find(w->pid);
  if (app == apps.end()) return std::nullopt;
  return itemOf(metaOf(*w, app->second.isEmpty() ? QString::fromStdString(w->ownerName) : app->second));
}

std::optional<peer_rpc::RemoteWindowItem> WindowManager::candidateItem(std::int32_t pid,
                                                                       const WindowNumbers& excluded) {
  auto best = bestCandidateWindow(pid, excluded);
  if (!best) return std::nullopt;
  const auto apps = regularAppNames();
  const auto app = apps.find(pid);
  if (app == apps.end()) return std::nullopt;
  if (!app->second.isEmpty()) best->appName = app->second;
  return itemOf(*best);
}

}  // namespace zv::app::host_tools
