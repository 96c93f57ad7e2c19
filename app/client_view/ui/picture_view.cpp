#include "app/client_view/ui/picture_view.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "app/client_view/ui/software_picture_view.hpp"
#include "app/client_view/ui/video_renderer.hpp"

namespace zv::app::client_view::ui {

bool openGLAvailable() {
  // The offscreen and minimal platforms make contexts but cannot compose an OpenGL widget.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  return surface.isValid() && context.makeCurrent(&surface);
}

std::unique_ptr<PictureView> makePictureView(FrameSlot& slot, QWidget* parent) {
  if (openGLAvailable()) return std::make_unique<VideoRenderer>(slot, parent);
  return std::make_unique<SoftwarePictureView>(slot, parent);
}

FrameWaker::FrameWaker(FrameSlot& slot, QWidget* target) : slot_(slot), link_(std::make_shared<Link>()) {
  link_->target = target;
  slot_.setOnChange([link = link_] {
    std::lock_guard lock(link->mutex);
    if (link->target) QMetaObject::invokeMethod(link->target, qOverload<>(&QWidget::update), Qt::QueuedConnection);
  });
}

FrameWaker::~FrameWaker() {
  slot_.setOnChange({});
  std::lock_guard lock(link_->mutex);
  link_->target = nullptr;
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
