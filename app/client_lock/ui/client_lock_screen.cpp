#include "app/client_lock/ui/client_lock_screen.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/client_lock/client_lock_texts.hpp"
#include "app/client_lock/ui/system_auth_dialog.hpp"
#include "app/ui_kit/card.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::client_lock::ui {
namespace {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

}  // namespace

ClientLockScreen::ClientLockScreen(LockScreenModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("clientLockScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  auto* card = new ui_kit::QXCard(
      {.fill = Surface::colour(Qt::white),
       .cornerRadius = 16,
       .shadow = ui_kit::Shadow{QXTheme::withOpacity(Qt::black, 0.06), 14, QPointF(0, 4)}},
      this);
  card->setObjectName(QStringLiteral("clientLockCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(18);
  column->addWidget(new ui_kit::QXSymbolView(QStringLiteral("lock.shield.fill"), 44, QXTheme::brandBlue(), card), 0,
                    Qt::AlignHCenter);
  auto* title = new QXLabel(texts::lockTitle(), 20, QFont::Bold, QXTheme::srgb(0.12, 0.12, 0.12), card);
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto* caption = new QXLabel(texts::lockCaption(), 12.5, QFont::Normal, QXTheme::labelSecondary(), card);
  column->addWidget(caption, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  password_ = new QLineEdit(card);
  password_->setObjectName(QStringLiteral("lockPasswordEdit"));
  password_->setAccessibleName(texts::passwordPlaceholder());
  password_->setPlaceholderText(texts::passwordPlaceholder());
  password_->setEchoMode(QLineEdit::Password);
  password_->setFont(ui_kit::uiFont(13));
  password_->setFixedWidth(210);
  row->addStretch();
  row->addWidget(password_);
  unlock_ = new QXFilledButton(texts::unlockButton(), card);
  unlock_->setObjectName(QStringLiteral("unlockButton"));
  unlock_->setSurface({.fill = Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
  unlock_->setDisabledFill(QXTheme::withOpacity(QXTheme::brandBlue(), 0.35));
  unlock_->setContentColor(Qt::white);
  unlock_->setFont(ui_kit::uiFont(13, QFont::DemiBold));
  unlock_->setInsets(14, 6);
  row->addWidget(unlock_);
  row->addStretch();
  column->addLayout(row);

  hints_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), card);
  hints_->setObjectName(QStringLiteral("lockHints"));
  hints_->setAlignment(Qt::AlignHCenter);
  column->addWidget(hints_, 0, Qt::AlignHCenter);

  system_ = new QXFilledButton(texts::systemUnlockButton(), card);
  system_->setObjectName(QStringLiteral("systemUnlockButton"));
  system_->setSurface({.fill = Surface::colour(Qt::white),
                       .outline = QXTheme::withOpacity(Qt::black, 0.15),
                       .outlineWidth = 1,
                       .cornerRadius = 6});
  system_->setContentColor(QXTheme::labelPrimary());
  system_->setFont(ui_kit::uiFont(12.5, QFont::Medium));
  system_->setSymbol(QStringLiteral("person.badge.key.fill"), 14);
  system_->setInsets(12, 6);
  column->addWidget(system_, 0, Qt::AlignHCenter);

  auto* centred = new QHBoxLayout;
  centred->addStretch();
  centred->addWidget(card);
  centred->addStretch();
  outer->addLayout(centred);
  outer->addStretch();
  setFocusProxy(password_);

  connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.passwordInput.set(text); });
  model.passwordInput.observe(this, [this](const QString& text) {
    if (password_->text() != text) password_->setText(text);
  });
  const auto unlock = [this] { model_.unlockWithPassword(); };
  connect(password_, &QLineEdit::returnPressed, this, unlock);
  connect(unlock_, &QXFilledButton::clicked, this, unlock);
  connect(system_, &QXFilledButton::clicked, this,
          [this] { model_.unlockWithSystemAuthentication(dialogConversation(window())); });
  showView(model.view().get());
  model.view().observe(this, [this](const LockScreenView& v) { showView(v); });
}

void ClientLockScreen::showView(const LockScreenView& view) {
  password_->setEnabled(view.fieldEnabled);
  unlock_->setEnabled(view.unlockEnabled);
  hints_->setText(view.hints.join(u'\n'));
  hints_->setVisible(!view.hints.isEmpty());
}

void ClientLockScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QXTheme::pageBg());
}

void ClientLockScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The lock takes the keyboard from whatever it covers.
  password_->setFocus(Qt::OtherFocusReason);
}

}  // namespace zv::app::client_lock::ui
