#pragma once
// The toolbar over the top of the picture and its collapsed handle: the host's name and latency, view-only,
// the display menu, sound, the "更多" menu (quality, file transfer, privacy shield, pointer lock, picture
// refresh), collapse and hang-up. Each control shows the model's state and calls the model's action.
#include <QMenu>
#include <QWidget>

#include "app/client_view/session_screen_model.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::client_view::ui {

class SessionToolbar : public QWidget {
 public:
  SessionToolbar(SessionScreenModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void showDisplayMenu();
  void showMoreMenu();

  SessionScreenModel& model_;
  ui_kit::QXLabel* host_;
  ui_kit::QXLabel* latency_;
  ui_kit::QXFilledButton* viewOnly_;
  ui_kit::QXFilledButton* displays_;
  ui_kit::QXFilledButton* sound_;
  ui_kit::QXFilledButton* more_;
  ui_kit::QXFilledButton* collapse_;
  ui_kit::QXFilledButton* exit_;
};

class CollapsedHudHandle : public QWidget {
 public:
  CollapsedHudHandle(SessionScreenModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SessionScreenModel& model_;
  ui_kit::QXLabel* host_;
};

// The translucent capsule both draw behind their content.
void paintCapsule(QWidget& widget);

}  // namespace zv::app::client_view::ui
