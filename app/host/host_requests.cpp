// The session's own requests behind the host's router: the stream, display and lock-state methods (the window
// methods are in host_windows.cpp), and the router's table of them and of the tools. Replies are (ok, JSON text);
// errors are objects with the single key "error", built with the JSON library.
#include <algorithm>

#include <boost/json/object.hpp>

#include "app/host/display_selection.hpp"
#include "app/host/host_controller.hpp"
#include "app/host/host_tools_table.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host/host_window_queue.hpp"
#include "app/support/json.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::host {
namespace {

using Reply = HostController::HostRpcReply;
using host_tools::jsonText;
using host_tools::okReply;

namespace methods = peer_rpc::methods;

}  // namespace

// The methods of the session, matched exactly.
struct HostController::Route {
  std::string_view method;
  QCoro::Task<Reply> (*handle)(std::shared_ptr<HostController> self, QByteArray params);
};

const HostController::Route HostController::kRoutes[] = {
    {methods::displayList.name, [](std::shared_ptr<HostController> self, QByteArray) { return self->displayList(self); }},
    {methods::displaySelect.name,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->selectDisplay(self, params); }},
    {methods::windowList.name,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->windowList(self, params); }},
    {methods::windowAdaptPortrait.name,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->adaptPortrait(self, params); }},
    {methods::windowFocus.name,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->focusWindow(self, params); }},
    {methods::windowRestoreDesktop.name,
     [](std::shared_ptr<HostController> self, QByteArray) { return self->restoreDesktop(self); }},
    {methods::streamSetQuality.name,
     [](std::shared_ptr<HostController> self, QByteArray params) -> QCoro::Task<Reply> {
       const auto req = support::json::decode<peer_rpc::QualityRequest>(params);
       self->setQualityPreset(req ? std::optional<int>(req->preset) : std::nullopt);
       co_return okReply();
     }},
    {methods::streamSetAudio.name,
     [](std::shared_ptr<HostController> self, QByteArray params) -> QCoro::Task<Reply> {
       const auto req = support::json::decode<peer_rpc::AudioRequest>(params);
       self->setAudioStreamingEnabled(req && req->enabled);
       co_return okReply();
     }},
};

std::unique_ptr<HostRpcRouter> HostController::makeRouter() {
  // The session's domains first, then one row a tool.
  std::vector<HostRpcRoute> routes{
      {"display.", this},
      {"window.", this},
      {"stream.", this},
      {methods::screenLockState.name, screenLock_.get()},
      {methods::taskWatchStart.name, &taskWatcher_},
  };
  parts_.tools.power.lockScreen = [lock = screenLock_.get()] { lock->lockNow(); };
  parts_.tools.desktop.capture = parts_.capture;
  parts_.tools.desktop.shieldWindows = [shield = shield_.get()] { return shield->activeShieldWindowNumbers(); };
  for (const auto& row : hostToolRows()) {
    tools_.push_back(row.make(parts_.tools));
    routes.push_back({row.method, tools_.back().get()});
  }
  return std::make_unique<HostRpcRouter>(core_, gate_, [this] { return sessionActive(); }, std::move(routes));
}

QCoro::Task<Reply> HostController::handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                                 QByteArray paramsJson) {
  // The router's handlers are the controller's: it stays while the request is served.
  auto self = shared_from_this();
  auto routed = router_->route(callerDeviceId, callerName, method, paramsJson);
  co_return co_await std::move(routed);
}

QCoro::Task<Reply> HostController::handle(host_tools::HostToolRequest request) {
  auto self = shared_from_this();
  for (const auto& r : kRoutes) {
    if (request.method != QLatin1String(r.method.data(), static_cast<qsizetype>(r.method.size()))) continue;
    // Made before the await: g++ 12 may destroy a temporary of the awaited expression twice.
    auto served = r.handle(self, request.params);
    co_return co_await std::move(served);
  }
  co_return host_tools::unknownMethodReply(request.method);
}

QCoro::Task<> HostController::runTransitionAndWait(std::shared_ptr<HostController> self, std::function<void()> op) {
  auto [job, done] = support::postedResult<bool>(self->observerContext_.get(), [op = std::move(op)] {
    op();
    return true;
  });
  self->enqueueCaptureTransition(std::move(job));
  co_await done;
}

std::optional<std::vector<platform::CaptureDisplay>> HostController::queryDisplays() {
  auto content = parts_.capture->shareableContent(false);
  if (!content) return std::nullopt;
  rememberMainDisplay(content->displays);
  return std::move(content->displays);
}

void HostController::rememberMainDisplay(const std::vector<platform::CaptureDisplay>& displays) {
  for (const auto& d : displays) {
    if (!d.primary) continue;
    std::lock_guard lock(sessionLock_);
    knownMainDisplay_ = d;
  }
}

std::optional<std::uint32_t> HostController::validPinnedDisplayID() {
  std::optional<std::uint32_t> pin;
  {
    std::lock_guard lock(sessionLock_);
    pin = pinnedDisplayID_;
  }
  if (!pin || *pin == 0) return std::nullopt;
  const auto displays = queryDisplays();
  if (displays && isUsableDisplay(*displays, *pin)) return pin;
  // Unplugged or too small: the pin is dropped unless a newer one replaced it.
  std::lock_guard lock(sessionLock_);
  if (pinnedDisplayID_ == pin) pinnedDisplayID_.reset();
  return std::nullopt;
}

std::uint32_t HostController::pinnedDisplay() const {
  std::lock_guard lock(sessionLock_);
  return pinnedDisplayID_.value_or(0);
}

QCoro::Task<Reply> HostController::displayList(std::shared_ptr<HostController> self) {
  const bool pinned = self->validPinnedDisplayID().has_value();
  const auto displays = self->queryDisplays();
  std::optional<platform::CaptureDisplay> main;
  {
    std::lock_guard lock(self->sessionLock_);
    main = self->knownMainDisplay_;
  }
  const auto list = buildDisplayList(displays, self->activeCapturedDisplayID_, main, pinned);
  co_return Reply{true, jsonText(support::json::toJson(list))};
}

QCoro::Task<Reply> HostController::selectDisplay(std::shared_ptr<HostController> self, QByteArray params) {
  const auto req = support::json::decode<peer_rpc::RemoteDisplaySelectRequest>(params);
  std::optional<std::uint32_t> pin;
  if (req && req->display_id && *req->display_id != 0) pin = req->display_id;
  {
    std::lock_guard lock(self->sessionLock_);
    self->pinnedDisplayID_ = pin;
  }
  if (self->windowManager_->inSingleAppMode()) {
    // A display ends single-app mode; the caller hears of it without the reply waiting.
    std::function<peer_rpc::RemoteWindowStateResponse()> end = [c = self.get()] {
      return c->windowManager_->desktopState(c->endSingleAppMode(true));
    };
    const auto state = co_await onWindowQueue<peer_rpc::RemoteWindowStateResponse>(self, end);
    if (state) self->notifyCallerWindowState(*state, std::nullopt);
  }
  co_await runTransitionAndWait(self, [c = self.get()] { c->startFullDesktopStream(); });
  if (pin) {
    // The pointer moves onto the chosen display.
    if (const auto displays = self->queryDisplays()) {
      for (const auto& d : *displays) {
        if (d.displayId == *pin) self->injector_->setActiveDisplay(d.frame);
      }
    }
  }
  co_return co_await displayList(self);
}

}  // namespace zv::app::host
