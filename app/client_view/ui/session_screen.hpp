#pragma once
// The session screen of the main window: the remote canvas filling it, the toolbar (or its collapsed handle)
// over its top edge, the voice bar over its bottom edge while it is open, and the status overlay over the
// picture. Coming on screen and going away run the model's appear and disappear actions (the display list, the
// reconnect hook). "传输文件" opens the file sheet for the session's host over the screen; closing the sheet gives
// the keyboard back to the picture.
#include <functional>
#include <memory>

#include <QDialog>

#include <QWidget>

#include "app/client_view/session_screen_model.hpp"
#include "app/client_view/ui/remote_canvas.hpp"
#include "app/client_view/ui/session_overlay.hpp"
#include "app/client_view/ui/session_toolbar.hpp"

namespace zv::app::client_view::ui {

// Opens the file sheet for the model's fileTransferTarget, window-modal over parent; the sheet deletes itself
// when it closes.
using FileSheetOpener = std::function<QDialog*(QWidget* parent)>;

class SessionScreen : public QWidget {
 public:
  // openFileSheet: none, and "传输文件" opens nothing.
  SessionScreen(SessionScreenModel& model, FrameSlot& slot, std::unique_ptr<platform::PointerLock> lock,
                FileSheetOpener openFileSheet = {}, QWidget* parent = nullptr);

  RemoteCanvas& canvas() { return *canvas_; }
  HudFold& hudFold() { return *fold_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void place();
  void presentFileSheet();

  SessionScreenModel& model_;
  FileSheetOpener openFileSheet_;
  RemoteCanvas* canvas_;
  SessionToolbar* toolbar_;
  CollapsedHudHandle* handle_;
  SessionOverlayView* overlay_;
  HudFold* fold_;
  QWidget* voiceBar_ = nullptr;  // none when the window has no recorder
};

}  // namespace zv::app::client_view::ui
