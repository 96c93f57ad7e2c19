#pragma once
// The remote canvas: the picture view filling it, and the local pointer, buttons, wheel and keyboard over it
// handed to the canvas's input rules as positions on the letterboxed picture and hardware key codes. While the
// session screen engages the pointer lock, the pointer is hidden and held here and the mouse's raw motion goes
// as relative moves. Losing the focus lets go of everything held at the host. The toolbar combination
// (Alt+Super+T) is the one key the host never gets: it calls the owner's hand-over. Main thread.
#include <functional>
#include <memory>

#include <QWidget>

#include "app/client_view/session_screen_model.hpp"
#include "app/client_view/ui/picture_view.hpp"
#include "app/platform/pointer_lock/pointer_lock.hpp"

namespace zv::app::client_view::ui {

class RemoteCanvas : public QWidget {
 public:
  // lock: the pointer lock to engage (none: the lock sends relative moves from the pointer's own motion).
  RemoteCanvas(SessionScreenModel& model, FrameSlot& slot, std::unique_ptr<platform::PointerLock> lock,
               QWidget* parent = nullptr);
  ~RemoteCanvas() override;

  // The picture view, made with the canvas: an OpenGL view that is in the window before the window is first
  // shown has Qt make the window's native window for OpenGL from the start, where one added later makes Qt
  // replace it (a new X window, which the window manager takes for another).
  PictureView* pictureView() { return view_.get(); }
  void setOnToolbarCombination(std::function<void()> handOver) { toToolbar_ = std::move(handOver); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // tab goes to the host
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void makeView();
  std::optional<NormPoint> mapped(QPointF at) const;
  void applyLock(bool locked);
  void buttonEvent(QMouseEvent* event, bool pressed);

  SessionScreenModel& model_;
  FrameSlot& slot_;
  std::unique_ptr<PictureView> view_;
  std::unique_ptr<platform::PointerLock> lock_;
  ClickCounter clicks_;
  QPointF lastPointer_;
  std::function<void()> toToolbar_;
};

}  // namespace zv::app::client_view::ui
