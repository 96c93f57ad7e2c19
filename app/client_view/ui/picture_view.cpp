#include "app/client_view/ui/picture_view.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>
#endif

#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>

#include "app/client_view/ui/software_picture_view.hpp"
#include "app/client_view/ui/video_renderer.hpp"

namespace zv::app::client_view::ui {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Only under the leak checker: the display's closing at exit unloads the OpenGL driver, and the checker, which no
// longer sees the driver's globals then, reports what they held as leaked. The driver stays loaded to the end.
void keepOpenGLDriverLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        return 0;
      },
      &drivers);
  // Each is loaded already: this only marks it never to be unloaded.
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keepOpenGLDriverLoaded() {}
#endif

}  // namespace

bool openGLAvailable() {
  // The offscreen and minimal platforms make contexts but cannot compose an OpenGL widget.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  QOpenGLContext context;
  if (!context.create()) return false;
  keepOpenGLDriverLoaded();
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  return surface.isValid() && context.makeCurrent(&surface);
}

std::unique_ptr<PictureView> makePictureView(FrameSlot& slot, QWidget* parent) {
  if (openGLAvailable()) return std::make_unique<VideoRenderer>(slot, parent);
  return std::make_unique<SoftwarePictureView>(slot, parent);
}

std::chrono::nanoseconds drawDelay(std::optional<std::chrono::nanoseconds> sinceLastDraw,
                                   std::chrono::nanoseconds refresh) {
  if (!sinceLastDraw || *sinceLastDraw >= refresh) return std::chrono::nanoseconds(0);
  return refresh - *sinceLastDraw;
}

FrameWaker::FrameWaker(FrameSlot& slot, QWidget* target)
    : slot_(slot), target_(target), link_(std::make_shared<Link>()) {
  link_->waker = this;
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&due_, &QTimer::timeout, target_, qOverload<>(&QWidget::update));
  slot_.setOnChange([link = link_, target] {
    // Until the widget paints, the picture it will draw is the slot's newest anyway.
    if (link->posted.exchange(true)) return;
    std::lock_guard lock(link->mutex);
    if (!link->waker) return;
    link->wakes.fetch_add(1, std::memory_order_relaxed);
    QMetaObject::invokeMethod(
        target,
        [link] {
          std::lock_guard lock(link->mutex);
          if (link->waker) link->waker->arrived();
        },
        Qt::QueuedConnection);
  });
}

FrameWaker::~FrameWaker() {
  slot_.setOnChange({});
  std::lock_guard lock(link_->mutex);
  link_->waker = nullptr;
}

FrameSlot::Frame FrameWaker::drawing() {
  // Cleared before the slot is read, so that a picture after the read wakes the widget again.
  link_->posted = false;
  due_.stop();
  lastDraw_.start();
  FrameSlot::Frame latest = slot_.latest();
  counter_.drawing(latest.generation);
  return latest;
}

DrawStats FrameWaker::stats() const {
  DrawStats stats = counter_.stats();
  stats.wakes = link_->wakes.load(std::memory_order_relaxed);
  return stats;
}

void FrameWaker::arrived() {
  const auto since = lastDraw_.isValid() ? std::optional(std::chrono::nanoseconds(lastDraw_.nsecsElapsed()))
                                         : std::nullopt;
  const auto delay = drawDelay(since, refresh());
  if (delay.count() == 0) {
    target_->update();
  } else if (!due_.isActive()) {
    due_.start(std::chrono::ceil<std::chrono::milliseconds>(delay));
  }
}

std::chrono::nanoseconds FrameWaker::refresh() const {
  const QScreen* screen = target_->screen();
  const double hz = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hz));
}

bool DrawCounter::drawing(std::uint64_t generation) {
  if (started_ && generation == lastGeneration_) return false;
  // What came before the first draw was never this drawer's to show.
  if (started_ && generation > lastGeneration_ + 1) stats_.replaced += generation - lastGeneration_ - 1;
  started_ = true;
  lastGeneration_ = generation;
  ++stats_.drawn;
  return true;
}

}  // namespace zv::app::client_view::ui
