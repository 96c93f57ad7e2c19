// Following the local user: when another application's window becomes active, the user switches desktops or
// the monitor layout changes, a display stream moves to the display of the frontmost application (unless the
// peer pinned one), or, on the same display, checks that a fresh frame comes.
#include <QMetaObject>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr std::chrono::milliseconds kFreshFrameCheckDelay{180};

long long overlap(const platform::CaptureRect& a, const platform::CaptureRect& b) {
  const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

void HostController::startWorkspaceMonitor() {
  if (!parts_.workspace) return;
  // The monitor's thread only hands over: the changes are handled on the main thread.
  std::weak_ptr<HostController> weak = weak_from_this();
  QObject* context = observerContext_.get();
  const auto onMain = [weak, context](std::function<void(HostController&)> fn) {
    QMetaObject::invokeMethod(
        context,
        [weak, fn = std::move(fn)] {
          if (auto self = weak.lock()) fn(*self);
        },
        Qt::QueuedConnection);
  };
  parts_.workspace->start({
      [onMain](std::int32_t pid) { onMain([pid](HostController& c) { c.handleFrontmostApplicationChange(pid); }); },
      [onMain] { onMain([](HostController& c) { c.handleActiveSpaceChange(); }); },
      [onMain] { onMain([](HostController& c) { c.handleScreenParametersChange(); }); },
  });
}

std::optional<std::uint32_t> HostController::preferredDisplayID(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto content = parts_.capture->shareableContent(true);
  if (!content) return std::nullopt;
  // The application's top-most window decides: the display that shows most of it.
  for (const auto& w : content->windows) {
    if (w.pid != pid) continue;
    std::optional<std::uint32_t> best;
    long long most = 0;
    for (const auto& d : content->displays) {
      if (const long long area = overlap(w.frame, d.frame); area > most) {
        most = area;
        best = d.displayId;
      }
    }
    return best;
  }
  return std::nullopt;
}

void HostController::handleFrontmostApplicationChange(std::int32_t pid) {
  if (screenLocked()) return;
  injector_->withState([&](HostInputInjector::State& s) { s.observedFrontmostPID = pid; });
  handleAppActivation(pid);
}

void HostController::handleAppActivation(std::int32_t pid) {
  if (!sessionActive()) return;
  followFrontmostDisplay(pid);
}

void HostController::followFrontmostDisplay(std::int32_t pid) {
  const double t = parts_.uptime();
  auto wanted = validPinnedDisplayID();
  if (!wanted) wanted = preferredDisplayID(pid);
  const std::uint32_t active = activeCapturedDisplayID_;
  if (active != 0 && wanted && *wanted != active) {
    enqueueCaptureTransition([this] { startFullDesktopStream(); });
    return;
  }
  // The same display: the change should show in a fresh frame soon.
  mediaQueue_.post([this, t] {
    expectedFreshFrameAfterUptime_ = t;
    mediaQueue_.postAfter(kFreshFrameCheckDelay, [this, t] { checkFreshFrame(t); });
  });
}

void HostController::checkFreshFrame(double after) {
  if (!sessionActive()) return;
  // A live frame since the change: a keyframe makes it whole at once; none: a still.
  if (lastLiveFrameUptime_ > after) {
    encoder_.requestKeyframe();
  } else {
    startFallbackCapture(true);
  }
}

void HostController::handleActiveSpaceChange() {
  if (screenLocked() || !sessionActive()) return;
  const std::int32_t pid = parts_.workspace ? parts_.workspace->frontmostPid() : 0;
  if (pid > 0) injector_->withState([&](HostInputInjector::State& s) { s.observedFrontmostPID = pid; });
  followFrontmostDisplay(injector_->withState([](HostInputInjector::State& s) { return s.observedFrontmostPID; }));
}

void HostController::handleScreenParametersChange() {
  // The display stream is rebuilt for the new layout.
  if (sessionActive()) enqueueCaptureTransition([this] { startFullDesktopStream(); });
}

}  // namespace zv::app::host
