#pragma once
// The kit's button without system chrome: its content (an optional symbol, then the title) centred on a surface,
// in one colour, with insets. While busy a small spinner takes the symbol's place and the busy title (which may
// be empty) the title's. Disabled, the content fades, or the surface takes the disabled fill when one is set.
// Its accessible name is its title, or its tool tip when it shows a symbol alone. A hover look (another surface,
// a scale about the centre) shows while the pointer is over it, drawn inside the surface margin it keeps free.
// With the keyboard's focus, Return presses it as Space does.
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

#include "app/ui_kit/painting.hpp"

namespace zv::app::ui_kit {

class QXFilledButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QXFilledButton(const QString& text, QWidget* parent = nullptr);

  // Hides QAbstractButton::setText, which tells nobody: the accessible name and the size follow the title.
  void setText(const QString& text);

  void setSurface(Surface surface);
  void setHoverLook(Surface surface, qreal scale);
  // Room around the surface, inside the button, for a shadow or the hover scale; part of the size.
  void setSurfaceMargin(qreal margin);
  void setDisabledFill(const QColor& colour);
  void setContentColor(const QColor& colour);
  void setSymbol(const QString& symbol, qreal size);
  void setSymbolRotation(qreal degrees);
  void setInsets(qreal horizontal, qreal vertical);
  void setSpacing(qreal spacing);
  void setBusy(bool busy);
  void setBusyText(const QString& text);
  void setSpinnerSize(qreal size);
  bool isBusy() const { return busy_; }
  QString symbol() const { return symbol_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString shownText() const;
  qreal leadingSize() const;
  void updateAccessibleName();
  void updateSpinner();

  Surface surface_;
  std::optional<Surface> hoverSurface_;
  qreal hoverScale_ = 1;
  qreal surfaceMargin_ = 0;
  std::optional<QColor> disabledFill_;
  QColor content_ = Qt::black;
  QString symbol_;
  qreal symbolSize_ = 0;
  qreal symbolRotation_ = 0;
  qreal insetH_ = 0;
  qreal insetV_ = 0;
  qreal spacing_ = 8;
  bool busy_ = false;
  std::optional<QString> busyText_;
  qreal spinnerSize_ = 14;
  int spinnerStep_ = 0;
  QTimer spinnerTimer_;
};

}  // namespace zv::app::ui_kit
