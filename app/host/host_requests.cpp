// The peer's requests to the host session: the remote-control gate, the check that the request comes from the
// caller of the live session, and the stream, display and lock-state methods. Replies are (ok, JSON text);
// errors are objects with the single key "error", built with the JSON library.
#include <unistd.h>

#include <algorithm>

#include <QMetaObject>

#include <boost/json/object.hpp>

#include "app/host/display_selection.hpp"
#include "app/host/host_controller.hpp"
#include "app/host/window_list.hpp"
#include "app/support/json.hpp"
#include "app/support/one_shot.hpp"

namespace zv::app::host {
namespace {

using Reply = HostController::HostRpcReply;

const char* const kControlOffText = "对方电脑当前已关闭「允许远控」开关";
const char* const kNoSessionText = "当前没有进行中的远程会话";
const char* const kOtherCallerText = "该请求不是来自当前会话的控制端";
const char* const kNoWindowModeText = "本机暂不支持单窗口模式";
const char* const kBadFocusText = "无效的窗口切换参数";
const char* const kNoWindowText = "未找到可展示的应用窗口，请先在 Mac 上打开一个应用";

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

QString jsonText(const boost::json::value& v) { return QString::fromUtf8(support::json::serialize(v)); }

Reply errorReply(const QString& text) {
  boost::json::object o;
  o["error"] = support::json::toJsonString(text);
  return {false, jsonText(o)};
}

Reply okReply() { return {true, QStringLiteral("{\"ok\":true}")}; }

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
    {"window.adapt_portrait", true, [](std::shared_ptr<HostController>, QByteArray) { return windowModeUnavailable(); }},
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

QCoro::Task<Reply> HostController::windowModeUnavailable() { co_return errorReply(QString::fromUtf8(kNoWindowModeText)); }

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
  support::Promise<bool> promise;
  auto done = promise.future();
  QObject* context = self->observerContext_.get();
  self->enqueueCaptureTransition(
      [op = std::move(op), context, promise = std::make_shared<support::Promise<bool>>(std::move(promise))]() mutable {
        op();
        // The waiter is resumed on the main thread.
        QMetaObject::invokeMethod(context, [promise = std::move(promise)] { promise->resolve(true); },
                                  Qt::QueuedConnection);
      });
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

QCoro::Task<Reply> HostController::restoreDesktop(std::shared_ptr<HostController> self) {
  // Without single-window mode the desktop is already shown: the display stream is started again.
  co_await runTransitionAndWait(self, [c = self.get()] { c->startFullDesktopStream(); });
  const bool locked = self->isScreenLockedNow();
  const auto display = self->injector_->withState([](HostInputInjector::State& s) { return s.activeDisplay; });
  bridge::RemoteWindowStateResponse state;
  state.width = display ? display->width : 0;
  state.height = display ? display->height : 0;
  state.is_screen_locked = locked;
  co_return Reply{true, jsonText(state.toJson())};
}

QCoro::Task<Reply> HostController::windowList(std::shared_ptr<HostController> self) {
  bridge::RemoteWindowListResponse list;
  if (self->isScreenLockedNow()) {
    // No window names leave a locked screen.
    list.is_screen_locked = true;
    co_return Reply{true, jsonText(list.toJson())};
  }
  // The windows as the window manager stacks them; an unreadable list gives an empty one.
  const auto content = self->parts_.capture->shareableContent(true);
  const std::int32_t frontmost = self->parts_.workspace ? self->parts_.workspace->frontmostPid() : 0;
  list = listWindows(content ? content->windows : std::vector<platform::CaptureWindow>{}, frontmost, getpid(), {});
  list.is_screen_locked = false;
  co_return Reply{true, jsonText(list.toJson())};
}

QCoro::Task<Reply> HostController::focusWindow(std::shared_ptr<HostController> self, QByteArray params) {
  const auto req = support::json::decode<bridge::RemoteWindowFocusRequest>(params);
  if (!req) co_return errorReply(QString::fromUtf8(kBadFocusText));
  // Fitting the window to the viewer streams it alone: single-window mode, which this host does not have.
  if (req->keep_portrait_fit) co_return errorReply(QString::fromUtf8(kNoWindowModeText));
  {
    // The display follows the focused window.
    std::lock_guard lock(self->sessionLock_);
    self->pinnedDisplayID_.reset();
  }
  const auto content = self->parts_.capture->shareableContent(true);
  const std::int32_t frontmost = self->parts_.workspace ? self->parts_.workspace->frontmostPid() : 0;
  const auto windows = content ? content->windows : std::vector<platform::CaptureWindow>{};
  // The window asked for, or when it is gone the list's first.
  auto item = windowItem(windows, req->window_id, getpid(), {});
  if (!item) {
    const auto list = listWindows(windows, frontmost, getpid(), {});
    if (list.windows.empty()) co_return errorReply(QString::fromUtf8(kNoWindowText));
    item = list.windows.front();
  }
  if (self->parts_.workspace) self->parts_.workspace->activateWindow(item->window_id);
  // The display stream moves to the window's application.
  self->injector_->withState([pid = item->pid](HostInputInjector::State& s) { s.observedFrontmostPID = pid; });
  co_await runTransitionAndWait(self, [c = self.get()] { c->startFullDesktopStream(); });
  bridge::RemoteWindowStateResponse state{false, item->window_id, item->app_name, item->window_title, item->width,
                                          item->height, std::nullopt};
  co_return Reply{true, jsonText(state.toJson())};
}

}  // namespace zv::app::host
