#include "app/workbench/ui/white_side_panel.hpp"

#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zv::app::workbench::ui {

QScrollArea* makeWhiteScrollingSide(QWidget* side) {
  side->setAutoFillBackground(true);
  QPalette white = side->palette();
  white.setColor(QPalette::Window, Qt::white);
  side->setPalette(white);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(side);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideLayout->addWidget(scroll);
  return scroll;
}

}  // namespace zv::app::workbench::ui
