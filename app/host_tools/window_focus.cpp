// Focusing a window: choosing it, bringing its application to the front and, in single-app mode, fitting it to
// the viewer and making it the target once the capture sees it settled.
#include <algorithm>
#include <cmath>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/window_manager.hpp"

namespace zv::app::host_tools {
namespace {

using std::chrono::milliseconds;

constexpr int kChooseAttempts = 10;
constexpr milliseconds kChooseSpacing{65};
constexpr milliseconds kUnfittedSettleWait{60};
constexpr int kFullScreenReads = 24;
constexpr milliseconds kFullScreenPoll{60};
constexpr milliseconds kAfterFullScreen{140};
constexpr int kFrontmostChecks = 3;
constexpr milliseconds kFrontmostSpacing{35};
constexpr double kMinSavedSize = 80;
constexpr double kMinViewport = 100;

WindowAdaptError noWindow() { return {404, texts::noWindowToShow(), false}; }
WindowAdaptError cancelled() { return {499, texts::windowSwitchCancelled(), true}; }

peer_rpc::RemoteWindowStateResponse stateOf(const peer_rpc::RemoteWindowItem& item, std::uint32_t id, bool fitted,
                                            const WindowFrame& frame) {
  return {fitted, id, item.app_name, item.window_title, roundPoints(frame.width), roundPoints(frame.height),
          std::nullopt};
}

}  // namespace

std::expected<WindowManager::Focused, WindowAdaptError> WindowManager::focusWindow(const FocusRequest& asked,
                                                                                 std::stop_token stop) {
  FocusRequest request = asked;
  if (!std::isfinite(request.viewportWidthPt) || !std::isfinite(request.viewportHeightPt)) {
    // A viewport that is no number would size the window to nothing: the default phone's instead.
    request.viewportWidthPt = FocusRequest{}.viewportWidthPt;
    request.viewportHeightPt = FocusRequest{}.viewportHeightPt;
  }
  if (request.viewportWidthPt > kMinViewport && request.viewportHeightPt > kMinViewport) {
    withState([&](State& s) {
      s.lastViewportWidthPt = request.viewportWidthPt;
      s.lastViewportHeightPt = request.viewportHeightPt;
    });
  }
  const auto chosen = chooseWindow(request, stop);
  if (!chosen) return std::unexpected(chosen.error());
  if (stop.stop_requested()) return std::unexpected(cancelled());
  const auto& item = *chosen;
  auto& windows = *parts_.windows;

  WindowFrame frame = windowBounds(item.window_id)
                          .value_or(WindowFrame{100, 80, double(item.width), double(item.height)});
  withState([&](State& s) {
    s.pendingProgrammaticPID = item.pid;
    markProgrammaticSwitch(s);
  });
  // The chosen window is never one of this process's own (they are no regular application's): the window
  // manager may move it as soon as it is on the desktop.
  const auto element = [&]() -> std::optional<std::uint32_t> {
    if (desktopWindow(item.window_id)) return item.window_id;
    return std::nullopt;
  };
  auto window = element();
  activateApp(item.pid, window, request.excluded);
  if (!window) window = element();

  std::optional<WindowFrame> expectedSize;
  if (!window && request.keepPortraitFit) {
    // Nothing to resize: the window becomes the target as it is.
    parts_.sleep(kUnfittedSettleWait);
  } else if (window) {
    windows.activate(*window);
  }
  if (!request.keepPortraitFit) {
    const WindowFrame bounds = windowBounds(item.window_id).value_or(frame);
    withState([&](State& s) {
      s.activeTarget.reset();
      markProgrammaticSwitch(s);
    });
    endProgrammaticSwitch();
    return Focused{stateOf(item, item.window_id, false, bounds), item.pid, std::nullopt};
  }
  // A stop after the activation leaves the window where it is and makes nothing the target.
  const auto stopped = [&] {
    if (!stop.stop_requested()) return false;
    endProgrammaticSwitch();
    return true;
  };
  if (stopped()) return std::unexpected(cancelled());
  if (window) {
    const auto nativeStates = leaveNativeFullScreen(*window);
    if (nativeStates.any()) {
      activateApp(item.pid, window, request.excluded);
      frame = windowBounds(item.window_id).value_or(frame);
    }
    saveGeometryOnce(item, nativeStates);
    expectedSize = fitWindow(*window, frame, request.viewportWidthPt, request.viewportHeightPt);
    windows.activate(*window);
  }

  const auto settled = awaitSettledCaptureWindow(item.window_id, item.pid, expectedSize, frame);
  if (!settled) {
    endProgrammaticSwitch();
    return std::unexpected(WindowAdaptError{500, QString::fromStdString(settled.error()), false});
  }
  if (stopped()) return std::unexpected(cancelled());
  const std::uint32_t id = settled->window ? settled->window->windowId : item.window_id;
  withState([&](State& s) {
    s.activeTarget = ActiveSingleWindowTarget{id, item.pid, item.app_name, item.window_title, settled->frame};
    markProgrammaticSwitch(s);
  });
  endProgrammaticSwitch();
  return Focused{stateOf(item, id, true, settled->frame), item.pid, settled->window};
}

void WindowManager::endProgrammaticSwitch() {
  withState([&](State& s) {
    s.pendingProgrammaticPID.reset();
    markProgrammaticSwitch(s);
  });
}

std::expected<peer_rpc::RemoteWindowItem, WindowAdaptError> WindowManager::chooseWindow(const FocusRequest& request,
                                                                                        std::stop_token stop) {
  if (!request.pid) {
    // The viewer's choice: the window it named, else the list's focused (first) window.
    const auto list = listWindows(request.excluded, request.windowId.has_value()).windows;
    if (request.windowId) {
      for (const auto& item : list)
        if (item.window_id == *request.windowId) return item;
      if (auto item = windowItem(*request.windowId, request.excluded)) return *item;
    }
    const auto focused = std::find_if(list.begin(), list.end(), [](auto& item) { return item.is_focused; });
    if (focused != list.end()) return *focused;
    if (!list.empty()) return list.front();
    return std::unexpected(noWindow());
  }
  // The host's follow: the application's window, which may take a moment to appear.
  const std::int32_t pid = *request.pid;
  for (int attempt = 0; attempt < kChooseAttempts; ++attempt) {
    if (stop.stop_requested()) return std::unexpected(cancelled());
    if (attempt > 0 && request.followsFrontmostApp) {
      const std::int32_t frontmost = frontmostPid();
      if (frontmost > 0 && frontmost != pid && regularAppNames().contains(frontmost))
        return std::unexpected(cancelled());
    }
    if (request.windowId) {
      if (auto item = windowItem(*request.windowId, request.excluded); item && item->pid == pid) return *item;
    }
    if (auto item = candidateItem(pid, request.excluded)) return *item;
    if (attempt + 1 < kChooseAttempts) parts_.sleep(kChooseSpacing);
  }
  return std::unexpected(noWindow());
}

void WindowManager::activateApp(std::int32_t pid, std::optional<std::uint32_t> window, const WindowNumbers& excluded) {
  auto& windows = *parts_.windows;
  if (window) windows.activate(*window);
  bool front = bringAppToFront(pid, excluded);
  for (int check = 0; !front && check < kFrontmostChecks; ++check) {
    parts_.sleep(kFrontmostSpacing);
    front = isAppFrontmost(pid, excluded);
  }
  // The window itself once more: bringing its application forward may have raised another of its windows.
  if (window) windows.activate(*window);
}

bool WindowManager::isAppFrontmost(std::int32_t pid, const WindowNumbers& excluded) {
  if (frontmostPid() != pid) return false;
  std::set<std::int32_t> regular;
  for (const auto& [p, name] : regularAppNames()) regular.insert(p);
  const auto top = frontmostOwnerPID(regular, excluded);
  return !top || *top == pid;
}

bool WindowManager::bringAppToFront(std::int32_t pid, const WindowNumbers& excluded) {
  if (isAppFrontmost(pid, excluded)) return true;
  if (const auto best = bestCandidateWindow(pid, excluded)) parts_.windows->activate(best->windowID);
  return isAppFrontmost(pid, excluded);
}

platform::WindowStates WindowManager::leaveNativeFullScreen(std::uint32_t windowID) {
  auto& windows = *parts_.windows;
  const auto states = windows.states(windowID);
  if (!states || !states->any()) return {};
  windows.setStates(windowID, {});
  for (int read = 0; read < kFullScreenReads; ++read) {
    parts_.sleep(kFullScreenPoll);
    const auto now = windows.states(windowID);
    if (!now || !now->any()) break;
  }
  parts_.sleep(kAfterFullScreen);
  return *states;
}

void WindowManager::saveGeometryOnce(const peer_rpc::RemoteWindowItem& item,
                                     const platform::WindowStates& nativeStates) {
  const bool known = withState([&](State& s) {
    if (s.savedFrames.contains(item.window_id)) return true;
    // Still waiting to go back: the geometry from before the first fit stays the one to restore.
    if (auto pending = s.pendingRestoreFrames.extract(item.window_id)) {
      pending.mapped().restoreAttempts = 0;
      s.savedFrames.insert(std::move(pending));
      return true;
    }
    return false;
  });
  if (known) return;
  const auto frame = windowBounds(item.window_id);
  if (!frame || frame->width <= kMinSavedSize || frame->height <= kMinSavedSize) return;
  withState([&](State& s) {
    s.savedFrames.try_emplace(item.window_id,
                              SavedWindowGeometry{item.window_id, item.pid, *frame, nativeStates, item.window_title, 0});
  });
}

}  // namespace zv::app::host_tools
