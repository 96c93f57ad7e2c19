// The window manager's state, the window list, ending single-app mode and the passes that put moved windows
// back.
#include "app/host_tools/window_manager.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::host_tools {
namespace {

constexpr double kListWidth = 180, kListHeight = 130;
constexpr double kTargetWidth = 160, kTargetHeight = 120;
constexpr std::size_t kMaxListedWindows = 12;

// A restore is taken when the window comes back within this many points of its old frame.
constexpr double kRestoreSlack = 28;
// Attempts after which a window is given up: one that is not found, and one whose geometry does not come back.
constexpr int kMissingAttempts = 4;
constexpr int kRefusingAttempts = 5;
// A full-screen window whose state write fails is tried until this attempt.
constexpr int kFullScreenAttempts = 6;

bool within(double a, double b, double slack) { return std::abs(a - b) <= slack; }

}  // namespace

WindowManager::WindowManager(WindowManagerParts parts) : parts_(std::move(parts)) {
  if (!parts_.uptime) parts_.uptime = support::systemUptime;
  if (!parts_.sleep) parts_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (parts_.ownPid == 0) parts_.ownPid = getpid();
}

peer_rpc::RemoteWindowListResponse WindowManager::listWindows(const WindowNumbers& excluded, bool preferActiveTarget) {
  const std::int32_t frontmostPID = frontmostPid();
  if (frontmostPID > 0) withState([&](State& s) { s.observedFrontmostPID = frontmostPID; });
  const auto apps = regularAppNames();
  const auto frontmostApp = apps.find(frontmostPID);
  const QString frontmostName = frontmostApp != apps.end() && !frontmostApp->second.isEmpty()
                                    ? frontmostApp->second
                                    : texts::desktopName();

  peer_rpc::RemoteWindowListResponse reply;
  const auto onScreen = parts_.windows->windows(true);
  if (!onScreen) {
    const auto target = withState([](State& s) { return s.activeTarget; });
    reply.is_portrait_fit_active = target.has_value();
    if (target) reply.active_window_id = target->windowID;
    reply.active_app_name = frontmostName;
    return reply;
  }

  const auto target = preferActiveTarget ? withState([](State& s) { return s.activeTarget; }) : std::nullopt;
  std::set<std::int32_t> seen;
  std::vector<CandidateMeta> list, frontList;
  std::optional<FrontWindow> hint;
  if (target) {
    const auto b = windowBounds(target->windowID);
    if (b && b->width >= kTargetWidth && b->height >= kTargetHeight && !excluded.contains(target->windowID)) {
      seen.insert(target->pid);
      list.push_back({target->windowID, target->pid, target->appName, target->windowTitle, *b});
    }
  } else if (frontmostPID >= 1) {
    hint = frontWindowGeometry(frontmostPID);
  }

  for (const auto& w : *onScreen) {
    const auto app = apps.find(w.pid);
    if (!qualifies(w, kListWidth, kListHeight) || app == apps.end() || excluded.contains(w.windowId)) continue;
    CandidateMeta entry{w.windowId, w.pid, app->second.isEmpty() ? QString::fromStdString(w.ownerName) : app->second,
                        trimmedTitle(w.title), w.frame};
    if (target || w.pid != frontmostPID) {
      // Every other application gives its front-most window.
      if (seen.insert(w.pid).second) list.push_back(std::move(entry));
    } else {
      frontList.push_back(std::move(entry));
    }
  }
  if (!target && !frontList.empty() && !seen.contains(frontmostPID)) {
    seen.insert(frontmostPID);
    list.insert(list.begin(), preferredWindow(frontList, hint));
  }
  if (const auto lead = leadingWindowIndex(target, list, frontmostPID); lead && *lead > 0) {
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(*lead),
                list.begin() + static_cast<std::ptrdiff_t>(*lead) + 1);
  }
  if (list.size() > kMaxListedWindows) list.resize(kMaxListedWindows);

  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto& c = list[k];
    reply.windows.push_back({c.windowID, c.pid, c.appName, c.title, roundPoints(c.bounds.width),
                             roundPoints(c.bounds.height), k == 0, QString()});
  }
  if (target) {
    reply.is_portrait_fit_active = true;
    reply.active_window_id = target->windowID;
    reply.active_app_name = target->appName;
  } else if (!reply.windows.empty()) {
    reply.active_window_id = reply.windows.front().window_id;
    reply.active_app_name = reply.windows.front().app_name;
  } else {
    reply.active_app_name = frontmostName;
  }
  return reply;
}

std::optional<ActiveSingleWindowTarget> WindowManager::leaveSingleAppMode(bool isScreenLocked) {
  auto previous = withState([&](State& s) {
    for (auto& [id, saved] : s.savedFrames) s.pendingRestoreFrames.emplace(id, saved);  // a pending entry stays
    s.savedFrames.clear();
    if (s.activeTarget) s.pendingRestorePriorityWindowID = s.activeTarget->windowID;
    auto target = std::exchange(s.activeTarget, std::nullopt);
    markProgrammaticSwitch(s);
    return target;
  });
  if (!isScreenLocked && !screenLocked()) applyPendingRestores();
  return previous;
}

peer_rpc::RemoteWindowStateResponse WindowManager::desktopState(
    const std::optional<ActiveSingleWindowTarget>& previous) {
  const std::int32_t observed = withState([](State& s) { return s.observedFrontmostPID; });
  peer_rpc::RemoteWindowStateResponse reply;
  reply.active_app_name = previous ? previous->appName : texts::desktopName();
  if (previous) {
    reply.active_window_id = previous->windowID;
    reply.window_title = previous->windowTitle;
  }
  if (const auto all = displays()) {
    const auto id = preferredDisplayID(observed >= 1 ? std::optional(observed) : std::nullopt);
    auto display = std::find_if(all->begin(), all->end(), [&](auto& d) { return d.displayId == id; });
    if (display == all->end() || display->frame.width <= 10 || display->frame.height <= 10)
      display = std::find_if(all->begin(), all->end(), [](auto& d) { return d.primary; });
    if (display != all->end()) {
      reply.width = display->frame.width;
      reply.height = display->frame.height;
    }
  }
  return reply;
}

bool WindowManager::applyPendingRestores() {
  if (screenLocked()) return false;
  std::vector<SavedWindowGeometry> work;
  std::optional<std::uint32_t> targetID, priority;
  const bool empty = withState([&](State& s) {
    for (const auto& [id, g] : s.pendingRestoreFrames) work.push_back(g);
    if (s.activeTarget) targetID = s.activeTarget->windowID;
    priority = s.pendingRestorePriorityWindowID;
    if (work.empty()) s.pendingRestorePriorityWindowID.reset();
    return work.empty();
  });
  if (empty) return true;
  // The window streamed last goes back last, so that it ends up in front of the others.
  if (priority)
    std::stable_partition(work.begin(), work.end(), [&](auto& g) { return g.windowID != *priority; });

  std::set<std::uint32_t> done;
  std::map<std::uint32_t, int> counts;
  bool applied = false;
  const auto retryOrDrop = [&](const SavedWindowGeometry& g, int n, int limit) {
    if (n > limit) {
      done.insert(g.windowID);
    } else {
      counts[g.windowID] = n;
    }
  };
  auto& windows = *parts_.windows;
  for (const auto& g : work) {
    // A lock in the middle of the pass leaves the rest untouched.
    if (screenLocked()) break;
    if (targetID == g.windowID) continue;
    if (!windows.processExists(g.pid)) {
      done.insert(g.windowID);
      continue;
    }
    const int n = g.restoreAttempts + 1;
    if (!desktopWindow(g.windowID)) {
      retryOrDrop(g, n, kMissingAttempts);  // not shown now
      continue;
    }
    if (g.wasNativeFullScreen()) {
      const auto states = windows.states(g.windowID);
      if (states && states->any()) {
        done.insert(g.windowID);  // back in full screen already
        continue;
      }
    }
    const bool r1 = windows.resize(g.windowID, g.original.width, g.original.height);
    const bool m = windows.move(g.windowID, g.original.x, g.original.y);
    const bool r2 = windows.resize(g.windowID, g.original.width, g.original.height);
    const bool written = r1 || m || r2;
    applied = applied || written;
    if (g.wasNativeFullScreen()) {
      windows.activate(g.windowID);
      if (windows.setStates(g.windowID, g.nativeStates)) {
        const auto states = windows.states(g.windowID);
        if ((states && states->any()) || n > 1) {
          done.insert(g.windowID);
        } else {
          counts[g.windowID] = n;
        }
      } else {
        retryOrDrop(g, n, kFullScreenAttempts - 1);
      }
      continue;
    }
    const auto frame = windowBounds(g.windowID);
    if (!frame) {
      retryOrDrop(g, n, kRefusingAttempts);
      continue;
    }
    const bool sizeOK = within(frame->width, g.original.width, kRestoreSlack) &&
                        within(frame->height, g.original.height, kRestoreSlack);
    const bool placeOK = within(frame->x, g.original.x, kRestoreSlack) && within(frame->y, g.original.y, kRestoreSlack);
    if (written && sizeOK && (placeOK || n > 1)) {
      done.insert(g.windowID);
    } else {
      retryOrDrop(g, n, kRefusingAttempts);
    }
  }

  return withState([&](State& s) {
    for (const auto id : done) s.pendingRestoreFrames.erase(id);
    for (const auto& [id, n] : counts) {
      if (auto it = s.pendingRestoreFrames.find(id); it != s.pendingRestoreFrames.end()) it->second.restoreAttempts = n;
    }
    if (applied) markProgrammaticSwitch(s);
    const bool result = s.pendingRestoreFrames.empty();
    if (result) s.pendingRestorePriorityWindowID.reset();
    return result;
  });
}

std::optional<WindowManager::TargetFrame> WindowManager::currentTarget() {
  const auto target = withState([](State& s) { return s.activeTarget; });
  if (!target) return std::nullopt;
  const auto b = windowBounds(target->windowID);
  if (!b) return TargetFrame{target->screenBounds, false};
  withState([&](State& s) {
    if (s.activeTarget && s.activeTarget->windowID == target->windowID) s.activeTarget->screenBounds = *b;
  });
  return TargetFrame{*b, true};
}

}  // namespace zv::app::host_tools
