#pragma once
// The toolbar over the top of the picture and its collapsed handle: the host's name and latency, view-only,
// the display menu, sound, the voice bar's switch (where dictation is offered), the "更多" menu (quality, file
// transfer, privacy shield, pointer lock, picture refresh), collapse and hang-up. Each control shows the model's
// state and calls the model's action. The keyboard reaches the toolbar only when handed to it (takeKeyboard):
// Tab and Shift+Tab then go round its buttons, and Esc gives the keyboard back.
#include <functional>

#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include "app/client_view/session_screen_model.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"

namespace zv::app::client_view::ui {

class SessionToolbar : public QWidget {
 public:
  SessionToolbar(SessionScreenModel& model, QWidget* parent = nullptr);

  // Puts the focus on the first button; giveBack runs on Esc.
  void takeKeyboard(std::function<void()> giveBack);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void refresh();
  void refreshLatency();
  void showDisplayMenu();
  void showMoreMenu();
  std::vector<QWidget*> reachableButtons() const;

  SessionScreenModel& model_;
  std::function<void()> giveBack_;
  ui_kit::QXLabel* host_;
  ui_kit::QXLabel* latency_;
  ui_kit::QXFilledButton* viewOnly_;
  ui_kit::QXFilledButton* displays_;
  ui_kit::QXFilledButton* sound_;
  ui_kit::QXFilledButton* voice_;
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

// The fold between the toolbar and its handle, following the collapsed setting: over 0.18 s, eased in and out,
// the one slides up out of the picture while the other slides down into it; at rest only one shows. Both stay
// 8 points below the top edge, the toolbar centred and the handle 16 points from the right. The one sliding in
// shows from the first step, so that it can take the keyboard at once.
class HudFold : public QObject {
 public:
  static constexpr int kDurationMs = 180;
  static constexpr int kTopInset = 8;

  HudFold(SessionScreenModel& model, SessionToolbar& toolbar, CollapsedHudHandle& handle, QWidget& area);

  // Places both for the area's width at the current step (the area was resized, or a toolbar's size changed).
  void place();
  QVariantAnimation& animation() { return animation_; }

 private:
  SessionToolbar& toolbar_;
  CollapsedHudHandle& handle_;
  QWidget& area_;
  QVariantAnimation animation_;
  qreal folded_ = 0;  // 0: the toolbar shows, 1: the handle
  bool collapsing_ = false;  // where the fold is going: the one sliding in shows from the start
};

// The translucent material the session's controls float on, in a rounded rectangle of the given corner radius.
void paintMaterial(QPainter& painter, const QRectF& rect, qreal cornerRadius);
// The material as a capsule over the whole widget, which the toolbar and its handle draw behind their content.
void paintCapsule(QWidget& widget);

}  // namespace zv::app::client_view::ui
