#pragma once
// The status over the picture while the connection is interrupted: the reconnecting banner (which lets clicks
// through to the picture) or the recovery-failed card over a dimmed picture with "退出桌面" and "立即重连".
#include <QWidget>

#include "app/client_view/session_screen_model.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::client_view::ui {

class SessionOverlayView : public QWidget {
 public:
  SessionOverlayView(SessionScreenModel& model, QWidget* parent = nullptr);
  SessionOverlay shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void place();

  SessionScreenModel& model_;
  SessionOverlay shown_ = SessionOverlay::none;
  QWidget* banner_;
  ui_kit::QXLabel* bannerTitle_;
  ui_kit::QXLabel* bannerSubtitle_;
  QWidget* card_;
  ui_kit::QXLabel* cardDetail_;
};

}  // namespace zv::app::client_view::ui
