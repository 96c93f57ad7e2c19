#include "app/client_view/ui/session_screen.hpp"

namespace zv::app::client_view::ui {

SessionScreen::SessionScreen(SessionScreenModel& model, FrameSlot& slot, std::unique_ptr<platform::PointerLock> lock,
                             QWidget* parent)
    : QWidget(parent),
      model_(model),
      canvas_(new RemoteCanvas(model, slot, std::move(lock), this)),
      toolbar_(new SessionToolbar(model, this)),
      handle_(new CollapsedHudHandle(model, this)),
      overlay_(new SessionOverlayView(model, this)) {
  setObjectName(QStringLiteral("remoteSessionScreen"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  overlay_->raise();
  toolbar_->raise();
  handle_->raise();
  const auto collapsed = [this](const bool& folded) {
    toolbar_->setVisible(!folded);
    handle_->setVisible(folded);
    place();
  };
  model_.settings().isHudCollapsed.observe(this, collapsed);
  collapsed(model_.settings().isHudCollapsed.get());
}

void SessionScreen::place() {
  canvas_->setGeometry(rect());
  overlay_->setGeometry(rect());
  toolbar_->adjustSize();
  toolbar_->move((width() - toolbar_->width()) / 2, 8);
  handle_->adjustSize();
  handle_->move(width() - handle_->width() - 16, 8);
}

void SessionScreen::resizeEvent(QResizeEvent*) { place(); }

void SessionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  place();
  model_.sessionAreaDidAppear();
  canvas_->setFocus(Qt::OtherFocusReason);
}

void SessionScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.sessionAreaDidDisappear();
}

}  // namespace zv::app::client_view::ui
