// Single-app mode on the host: the window requests ("window.list", "window.focus", "window.adapt_portrait",
// "window.restore_desktop"), ending the mode, the task that puts moved windows back, and the window-state
// notice to the caller. The window manager's calls wait for the window manager: they run on the window queue.
#include <QMetaObject>

#include "app/host/host_controller.hpp"
#include "app/host_tools/window_thumbnails.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host/host_window_queue.hpp"
#include "app/support/json.hpp"

namespace zv::app::host {
namespace {

using Reply = HostController::HostRpcReply;
using host_tools::errorReply;
using host_tools::jsonText;
using host_tools::WindowAdaptError;
using host_tools::WindowManager;

const char* const kBadFocusText = "无效的窗口切换参数";
const char* const kWindowListFailedText = "窗口列表序列化失败";

// A focus error as the viewer reads it: its text with double quotes made single.
Reply focusError(const WindowAdaptError& error) {
  QString text = error.message;
  return errorReply(text.replace(QLatin1Char('"'), QLatin1Char('\'')));
}

Reply stateReply(const peer_rpc::RemoteWindowStateResponse& state) {
  return {true, jsonText(support::json::toJson(state))};
}

}  // namespace

std::optional<host_tools::ActiveSingleWindowTarget> HostController::endSingleAppMode(bool runPass) {
  const bool locked = isScreenLockedNow();
  auto ended = windowManager_->leaveSingleAppMode(locked || !runPass);
  if (!locked) schedulePendingWindowRestore(false);
  return ended;
}

void HostController::schedulePendingWindowRestore(bool onlyIfIdle) {
  if (windowManager_->withState([](auto& s) { return s.pendingRestoreFrames.empty(); })) return;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(sessionLock_);
    // A running task is left alone when asked; otherwise it is replaced.
    if (onlyIfIdle && pendingRestoreRunning_) return;
    generation = ++pendingRestoreGeneration_;
    pendingRestoreRunning_ = true;
  }
  restoreQueue_.postAfter(kRestoreFirstAttempt, [this, generation] { runRestoreAttempt(generation, 0); });
}

void HostController::cancelPendingWindowRestore() {
  std::lock_guard lock(sessionLock_);
  ++pendingRestoreGeneration_;
  pendingRestoreRunning_ = false;
}

bool HostController::restoreScheduled() const {
  std::lock_guard lock(sessionLock_);
  return pendingRestoreRunning_;
}

void HostController::runRestoreAttempt(std::uint64_t generation, std::size_t attempt) {
  const auto current = [&] {
    std::lock_guard lock(sessionLock_);
    return generation == pendingRestoreGeneration_;
  };
  const auto stop = [&] {
    std::lock_guard lock(sessionLock_);
    // A task that was replaced meanwhile leaves the newer one's mark alone.
    if (generation == pendingRestoreGeneration_) pendingRestoreRunning_ = false;
  };
  if (!current()) return;
  if (windowManager_->withState([](auto& s) { return s.pendingRestoreFrames.empty(); })) return stop();
  // While the screen is locked the attempt is skipped; the schedule goes on.
  if (!screenLocked() && windowManager_->applyPendingRestores()) return stop();
  if (attempt >= std::size(kRestoreSpacing)) return stop();
  restoreQueue_.postAfter(kRestoreSpacing[attempt], [this, generation, attempt] {
    runRestoreAttempt(generation, attempt + 1);
  });
}

void HostController::notifyCallerWindowState(const peer_rpc::RemoteWindowStateResponse& state,
                                             std::optional<QString> caller) {
  if (!caller || caller->isEmpty()) caller = gate_.boundCaller();
  if (!caller || caller->isEmpty() || !core_) return;
  QMetaObject::invokeMethod(
      observerContext_.get(),
      [core = core_, id = *caller, state] { core->notifyPeer(id, peer_rpc::methods::windowStateChanged, state); },
      Qt::QueuedConnection);
}

QCoro::Task<std::expected<WindowManager::Focused, WindowAdaptError>> HostController::focusOnWindowQueue(
    std::shared_ptr<HostController> self, WindowManager::FocusRequest request) {
  using Result = std::expected<WindowManager::Focused, WindowAdaptError>;
  std::stop_token stop;
  {
    std::lock_guard lock(self->sessionLock_);
    if (self->viewerFocusTask_) self->viewerFocusTask_->request_stop();
    self->viewerFocusTask_.emplace();
    stop = self->viewerFocusTask_->get_token();
  }
  // Named, not made inside the co_await: g++ 12 may destroy such a temporary twice.
  std::function<Result()> focus = [c = self.get(), request, stop] { return c->windowManager_->focusWindow(request, stop); };
  auto result = co_await onWindowQueue<Result>(self, focus);
  if (!result) co_return std::unexpected(WindowAdaptError{500, QString(), true});
  Result focused = std::move(*result);
  co_return focused;
}

QCoro::Task<Reply> HostController::windowList(std::shared_ptr<HostController> self, QByteArray params) {
  peer_rpc::RemoteWindowListResponse list;
  if (self->isScreenLockedNow()) {
    // No window names or pictures leave a locked screen.
    list.is_screen_locked = true;
    co_return Reply{true, jsonText(support::json::toJson(list))};
  }
  const auto request = support::json::decode<peer_rpc::RemoteWindowListRequest>(params);
  const bool thumbnails = !request || request->include_thumbnails;
  const auto shield = self->shield_->activeShieldWindowNumbers();
  std::function<peer_rpc::RemoteWindowListResponse()> read =
      [c = self.get(), thumbnails, excluded = host_tools::WindowNumbers(shield.begin(), shield.end())] {
        auto listed = c->windowManager_->listWindows(excluded, true);
        if (thumbnails) host_tools::addThumbnails(*c->parts_.capture, listed);
        return listed;
      };
  auto listed = co_await onWindowQueue<peer_rpc::RemoteWindowListResponse>(self, read);
  if (!listed) co_return errorReply(QString::fromUtf8(kWindowListFailedText));
  listed->is_screen_locked = false;
  co_return Reply{true, jsonText(support::json::toJson(*listed))};
}

QCoro::Task<Reply> HostController::adaptPortrait(std::shared_ptr<HostController> self, QByteArray params) {
  const auto req = support::json::decode<peer_rpc::RemoteWindowAdaptPortraitRequest>(params);
  WindowManager::FocusRequest request;
  if (req) {
    request.windowId = req->window_id;
    request.viewportWidthPt = req->viewport_width_pt;
    request.viewportHeightPt = req->viewport_height_pt;
  }
  request.keepPortraitFit = true;
  const auto focused = co_await focusOnWindowQueue(self, request);
  if (!focused) co_return focusError(focused.error());
  std::function<void()> start = [c = self.get(), window = focused->captureWindow] {
    if (window) {
      c->startSingleWindowStream(*window);
    } else {
      c->startCaptureForCurrentTarget();
    }
  };
  co_await runTransitionAndWait(self, start);
  co_return stateReply(focused->state);
}

QCoro::Task<Reply> HostController::focusWindow(std::shared_ptr<HostController> self, QByteArray params) {
  const auto req = support::json::decode<peer_rpc::RemoteWindowFocusRequest>(params);
  if (!req) co_return errorReply(QString::fromUtf8(kBadFocusText));
  if (!req->keep_portrait_fit) {
    // The display follows the focused window.
    std::lock_guard lock(self->sessionLock_);
    self->pinnedDisplayID_.reset();
  }
  WindowManager::FocusRequest request;
  request.windowId = req->window_id;
  request.keepPortraitFit = req->keep_portrait_fit;
  request.viewportWidthPt = req->viewport_width_pt;
  request.viewportHeightPt = req->viewport_height_pt;
  const auto focused = co_await focusOnWindowQueue(self, request);
  if (!focused) co_return focusError(focused.error());
  if (!req->keep_portrait_fit) {
    // The display stream moves to the window's application.
    self->observeFrontmost(focused->pid);
  }
  std::function<void()> start = [c = self.get(), fit = req->keep_portrait_fit, window = focused->captureWindow] {
    if (fit && window) {
      c->startSingleWindowStream(*window);
    } else {
      c->startFullDesktopStream();
    }
  };
  co_await runTransitionAndWait(self, start);
  co_return stateReply(focused->state);
}

QCoro::Task<Reply> HostController::restoreDesktop(std::shared_ptr<HostController> self) {
  std::function<peer_rpc::RemoteWindowStateResponse()> end = [c = self.get()] {
    return c->windowManager_->desktopState(c->endSingleAppMode(true));
  };
  const auto state = co_await onWindowQueue<peer_rpc::RemoteWindowStateResponse>(self, end);
  co_await runTransitionAndWait(self, [c = self.get()] { c->startFullDesktopStream(); });
  co_return state ? stateReply(*state) : Reply{true, QByteArrayLiteral("{}")};
}

}  // namespace zv::app::host
