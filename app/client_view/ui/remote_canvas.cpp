#include "app/client_view/ui/remote_canvas.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include "app/client_view/canvas_input.hpp"
#include "app/client_view/session_texts.hpp"

namespace zv::app::client_view::ui {
namespace {

std::optional<MouseButton> remoteButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseButton::left;
    case Qt::RightButton:
      return MouseButton::right;
    case Qt::MiddleButton:
      return MouseButton::middle;
    default:
      return std::nullopt;
  }
}

}  // namespace

RemoteCanvas::RemoteCanvas(SessionScreenModel& model, FrameSlot& slot, std::unique_ptr<platform::PointerLock> lock,
                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      slot_(slot),
      lock_(std::move(lock)),
      clicks_(QGuiApplication::styleHints()->mouseDoubleClickInterval(), QApplication::startDragDistance()) {
  setObjectName(QStringLiteral("remoteCanvas"));
  setAccessibleName(texts::remoteCanvasName());
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  model_.viewport.observe(this, [this](const Viewport& v) {
    view_->setViewport(v);
  });
  model_.pointerLocked().observe(this, [this](const bool& locked) { applyLock(locked); });
  if (lock_) {
    lock_->setOnMotion([this](double dx, double dy) { model_.input().pointerMovedBy(dx, dy); });
  }
  // Made with the canvas, so that an OpenGL view is in the main window before the window's first showing: one
  // added later makes Qt replace the window's native window, which blinks it out and loses its place.
  makeView();
}

RemoteCanvas::~RemoteCanvas() {
  if (lock_) lock_->release();
}

void RemoteCanvas::makeView() {
  view_ = makePictureView(slot_, this);
  view_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
  view_->widget()->setFocusProxy(this);
  view_->setViewport(model_.viewport.get());
  view_->widget()->setGeometry(rect());
  view_->widget()->show();
}

void RemoteCanvas::resizeEvent(QResizeEvent*) {
  view_->widget()->setGeometry(rect());
}

std::optional<NormPoint> RemoteCanvas::mapped(QPointF at) const {
  return normalizedVideoPoint(at.x(), at.y(), width(), height(), slot_.videoAspect());
}

void RemoteCanvas::applyLock(bool locked) {
  if (!lock_) {
    setCursor(locked ? Qt::BlankCursor : Qt::ArrowCursor);
    return;
  }
  if (locked && !lock_->engaged() && isVisible()) {
    lock_->engage(static_cast<std::uint32_t>(window()->winId()));
  } else if (!locked) {
    lock_->release();
  }
}

void RemoteCanvas::mouseMoveEvent(QMouseEvent* event) {
  CanvasInput& input = model_.input();
  if (input.isLocked()) {
    // Without the raw source the pointer's own motion stands in for it.
    if (!lock_) input.pointerMovedBy(event->position().x() - lastPointer_.x(), event->position().y() - lastPointer_.y());
  } else {
    input.pointerMoved(mapped(event->position()), event->buttons() == Qt::MiddleButton);
  }
  lastPointer_ = event->position();
}

void RemoteCanvas::buttonEvent(QMouseEvent* event, bool pressed) {
  const auto b = remoteButton(event->button());
  if (!b) return;
  const QPoint at = event->position().toPoint();
  const int count = pressed ? clicks_.press(*b, event->timestamp(), at.x(), at.y()) : clicks_.release(*b);
  model_.input().button(*b, pressed, mapped(event->position()), count);
}

void RemoteCanvas::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  buttonEvent(event, true);
}

// X reports the second press of a double click as a press; Qt makes it this event instead.
void RemoteCanvas::mouseDoubleClickEvent(QMouseEvent* event) { buttonEvent(event, true); }

void RemoteCanvas::mouseReleaseEvent(QMouseEvent* event) { buttonEvent(event, false); }

void RemoteCanvas::wheelEvent(QWheelEvent* event) {
  // Points when the device gives pixels (touchpads), else wheel steps of 120 eighths of a degree as lines.
  const QPoint pixels = event->pixelDelta();
  if (!pixels.isNull()) {
    model_.input().scroll(pixels.x(), pixels.y(), true);
  } else {
    const QPointF steps = QPointF(event->angleDelta()) / 120.0;
    model_.input().scroll(steps.x(), steps.y(), false);
  }
}

void RemoteCanvas::keyPressEvent(QKeyEvent* event) {
  if (toToolbar_ && isToolbarCombination(event->nativeScanCode(), event->modifiers() & Qt::AltModifier,
                                         event->modifiers() & Qt::MetaModifier)) {
    toToolbar_();
    return;
  }
  model_.input().key(event->nativeScanCode(), true, event->isAutoRepeat(), event->text());
}

void RemoteCanvas::keyReleaseEvent(QKeyEvent* event) {
  model_.input().key(event->nativeScanCode(), false, event->isAutoRepeat(), event->text());
}

void RemoteCanvas::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  model_.canvasLostFocus();
}

void RemoteCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyLock(model_.pointerLocked().get());
}

void RemoteCanvas::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (lock_) lock_->release();
}

}  // namespace zv::app::client_view::ui
