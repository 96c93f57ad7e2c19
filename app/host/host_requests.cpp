// The peer's requests to the host session: the remote-control gate, the check that the request comes from the
// caller of the live session, and the stream, display and lock-state methods (the window methods are in
// host_windows.cpp). Replies are (ok, JSON text); errors are objects with the single key "error", built with the
// JSON library.
#include <algorithm>

#include <boost/json/object.hpp>

#include "app/host/display_selection.hpp"
#include "app/host/host_controller.hpp"
#include "app/host/host_replies.hpp"
#include "app/host/host_window_queue.hpp"
#include "app/support/json.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::host {
namespace {

using Reply = HostController::HostRpcReply;

const char* const kControlOffText = "对方电脑当前已关闭「允许远控」开关";
const char* const kNoSessionText = "当前没有进行中的远程会话";
const char* const kOtherCallerText = "该请求不是来自当前会话的控制端";

struct QualityReq {
  std::uint8_t preset = 1;
  static std::optional<QualityReq> fromJson(const boost::json::value& v) {
    support::json::ObjectReader r(v);
    QualityReq q{r.required<std::uint8_t>("preset")};
    return r.result(q);
  }
};

struct AudioReq {
  bool enabled = false;
  static std::optional<AudioReq> fromJson(const boost::json::value& v) {
    support::json::ObjectReader r(v);
    AudioReq a{r.required<bool>("enabled")};
    return r.result(a);
  }
};

}  // namespace

// The methods of the session, in the order they are matched. sessionOnly: served only to the caller of the live
// session.
struct HostController::Route {
  const char* method;
  bool sessionOnly;
  QCoro::Task<Reply> (*handle)(std::shared_ptr<HostController> self, QByteArray params);
};

const HostController::Route HostController::kRoutes[] = {
    {"display.list", true, [](std::shared_ptr<HostController> self, QByteArray) { return self->displayList(self); }},
    {"display.select", true,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->selectDisplay(self, params); }},
    {"window.list", true, [](std::shared_ptr<HostController> self, QByteArray) { return self->windowList(self); }},
    {"window.adapt_portrait", true,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->adaptPortrait(self, params); }},
    {"window.focus", true,
     [](std::shared_ptr<HostController> self, QByteArray params) { return self->focusWindow(self, params); }},
    {"window.restore_desktop", true,
     [](std::shared_ptr<HostController> self, QByteArray) { return self->restoreDesktop(self); }},
    {"stream.set_quality", true,
     [](std::shared_ptr<HostController> self, QByteArray params) -> QCoro::Task<Reply> {
       const auto req = support::json::decode<QualityReq>(params);
       self->setQualityPreset(req ? std::optional<int>(req->preset) : std::nullopt);
       co_return okReply();
     }},
    {"stream.set_audio", true,
     [](std::shared_ptr<HostController> self, QByteArray params) -> QCoro::Task<Reply> {
       const auto req = support::json::decode<AudioReq>(params);
       self->setAudioStreamingEnabled(req && req->enabled);
       co_return okReply();
     }},
    {"task.watch_start", false,
     [](std::shared_ptr<HostController>, QByteArray) -> QCoro::Task<Reply> {
       co_return Reply{true, QStringLiteral("{\"status\":\"disabled\"}")};
     }},
    {"screen.lock_state", false,
     [](std::shared_ptr<HostController> self, QByteArray) -> QCoro::Task<Reply> {
       co_return Reply{true, jsonText(boost::json::object{{"locked", self->isScreenLockedNow()}})};
     }},
};

QCoro::Task<Reply> HostController::handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                                 QString paramsJson) {
  auto self = shared_from_this();
  if (!isHostControlAllowed()) co_return errorReply(QString::fromUtf8(kControlOffText));
  const Route* route = nullptr;
  for (const auto& r : kRoutes) {
    if (method == QLatin1String(r.method)) {
      route = &r;
      break;
    }
  }
  if (auto refusal = checkCaller(callerDeviceId, callerName, route && route->sessionOnly)) {
    co_return errorReply(*refusal);
  }
  if (!route) co_return errorReply(QStringLiteral("未知远程工具指令: ") + method);
  co_return co_await route->handle(self, paramsJson.toUtf8());
}

std::optional<QString> HostController::checkCaller(const QString& callerDeviceId, const QString& callerName,
                                                   bool sessionOnly) {
  std::lock_guard lock(sessionLock_);
  if (!currentSessionId_) {
    if (sessionOnly) return QString::fromUtf8(kNoSessionText);
    return std::nullopt;
  }
  // The session's caller is the device that started it: its name must match, and the first device that passes
  // is the only one served for the rest of the session.
  const bool sameName = !sessionCallerName_ || sessionCallerName_->isEmpty() || *sessionCallerName_ == callerName;
  const bool sameDevice = !activeCallerDeviceId_ || *activeCallerDeviceId_ == callerDeviceId;
  if (callerDeviceId.isEmpty() || !sameName || !sameDevice) {
    if (sessionOnly) return QString::fromUtf8(kOtherCallerText);
    return std::nullopt;
  }
  activeCallerDeviceId_ = callerDeviceId;
  return std::nullopt;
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
  co_return Reply{true, jsonText(list.toJson())};
}

QCoro::Task<Reply> HostController::selectDisplay(std::shared_ptr<HostController> self, QByteArray params) {
  const auto req = support::json::decode<bridge::RemoteDisplaySelectRequest>(params);
  std::optional<std::uint32_t> pin;
  if (req && req->display_id && *req->display_id != 0) pin = req->display_id;
  {
    std::lock_guard lock(self->sessionLock_);
    self->pinnedDisplayID_ = pin;
  }
  if (self->windowManager_->inSingleAppMode()) {
    // A display ends single-app mode; the caller hears of it without the reply waiting.
    std::function<bridge::RemoteWindowStateResponse()> end = [c = self.get()] {
    return c->windowManager_->desktopState(c->endSingleAppMode(true));
  };
    const auto state = co_await onWindowQueue<bridge::RemoteWindowStateResponse>(self, end);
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
