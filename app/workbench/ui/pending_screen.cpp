#include "app/workbench/ui/pending_screen.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

PendingScreen::PendingScreen(Screen screen, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pendingScreen"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QXTheme::pageBg());
  setPalette(p);

  auto* title = new QLabel(texts::pendingScreenTitle(screen), this);
  title->setObjectName(QStringLiteral("pendingScreenTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(ui_kit::uiFont(22, QFont::Bold));
  title->setAlignment(Qt::AlignCenter);
  auto* caption = new QLabel(texts::pendingScreenCaption(), this);
  caption->setObjectName(QStringLiteral("pendingScreenCaption"));
  caption->setTextFormat(Qt::PlainText);
  caption->setFont(ui_kit::uiFont(13));
  caption->setAlignment(Qt::AlignCenter);
  QPalette secondary = caption->palette();
  secondary.setColor(QPalette::WindowText, QXTheme::labelSecondary());
  caption->setPalette(secondary);

  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(title);
  layout->addSpacing(8);
  layout->addWidget(caption);
  layout->addStretch();
}

}  // namespace zv::app::workbench::ui
