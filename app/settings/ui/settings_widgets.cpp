#include "app/settings/ui/settings_widgets.hpp"

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::settings::ui {

using ui_kit::QXTheme;
using ui_kit::Surface;

ui_kit::QXCard* settingsCard(QWidget* parent, int inset) {
  auto* card = new ui_kit::QXCard({.fill = Surface::colour(QXTheme::srgb(0.98, 0.982, 0.988)),
                                   .outline = QColor::fromRgbF(0, 0, 0, 0.06),
                                   .outlineWidth = 1,
                                   .cornerRadius = 10},
                                  parent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(inset, inset, inset, inset);
  column->setSpacing(0);
  return card;
}

QVBoxLayout* cardColumn(ui_kit::QXCard* card) { return static_cast<QVBoxLayout*>(card->layout()); }

QWidget* hairline(QWidget* parent, double opacity) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, opacity));
  line->setPalette(palette);
  return line;
}

QWidget* cardDivider(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(16, 0, 16, 0);
  row->addWidget(hairline(holder, 0.08));
  return holder;
}

QVBoxLayout* titleAndCaption(const QString& title, const QString& caption, QWidget* parent) {
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  column->addWidget(titleLabel(title, parent));
  if (!caption.isEmpty()) column->addWidget(captionLabel(caption, parent));
  return column;
}

ui_kit::QXLabel* titleLabel(const QString& text, QWidget* parent) {
  return new ui_kit::QXLabel(text, 14, QFont::Medium, QXTheme::srgb(0.12, 0.12, 0.12), parent);
}

ui_kit::QXLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new ui_kit::QXLabel(text, 12, QFont::Normal, QXTheme::labelSecondary(), parent);
  label->setWordWrap(true);
  return label;
}

ui_kit::QXFilledButton* smallButton(const QString& text, const QString& name, QWidget* parent, bool prominent) {
  auto* b = new ui_kit::QXFilledButton(text, parent);
  b->setObjectName(name);
  b->setFont(ui_kit::uiFont(12, prominent ? QFont::DemiBold : QFont::Normal));
  b->setInsets(10, 4);
  b->setCursor(Qt::PointingHandCursor);
  if (prominent) {
    b->setSurface({.fill = Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
    b->setContentColor(Qt::white);
  } else {
    b->setSurface({.fill = Surface::colour(Qt::white),
                   .outline = QColor::fromRgbF(0, 0, 0, 0.15),
                   .outlineWidth = 1,
                   .cornerRadius = 6});
    b->setContentColor(QXTheme::labelPrimary());
  }
  return b;
}

void retire(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

SwitchRow::SwitchRow(const QString& name, const QString& title, const QString& caption, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  row->addLayout(titleAndCaption(title, caption, this), 1);
  switch_ = new ui_kit::QXSwitch(title, this);
  switch_->setObjectName(name);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
}

}  // namespace zv::app::settings::ui
