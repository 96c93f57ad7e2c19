#include "app/ui_kit/divider.hpp"

#include <QHBoxLayout>

#include "app/ui_kit/label.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

QWidget* line(QWidget* parent) {
  auto* l = new QWidget(parent);
  l->setFixedHeight(1);
  l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.08));
  l->setPalette(p);
  return l;
}

}  // namespace

QXDividerLabelRow::QXDividerLabelRow(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(line(this), 1);
  auto* title = new QXLabel(text, 11.5, QFont::Medium, QXTheme::labelSecondary(), this);
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(title);
  row->addWidget(line(this), 1);
}

}  // namespace zv::app::ui_kit
