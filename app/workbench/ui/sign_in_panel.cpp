#include "app/workbench/ui/sign_in_panel.hpp"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui_kit/capsule_button.hpp"
#include "app/ui_kit/divider.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/message_row.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/toggle_row.hpp"
#include "app/workbench/ui/email_form.hpp"
#include "app/workbench/ui/sign_in_hero.hpp"
#include "app/workbench/ui/white_side_panel.hpp"
#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench::ui {
namespace {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

constexpr int kResetInset = 18;

}  // namespace

SignInPanel::SignInPanel(SignInModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("signInPanel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new SignInHero(this));

  side_ = new QWidget(this);
  side_->setObjectName(QStringLiteral("signInSide"));
  auto* scroll = makeWhiteScrollingSide(side_);
  scroll->setObjectName(QStringLiteral("signInScroll"));
  // Where the window is too short for the whole form, the bar shows that the column scrolls.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(makeColumn());
  row->addWidget(side_, 1);

  resetButton_ = new ui_kit::QXCapsuleButton(QStringLiteral("arrow.clockwise"), texts::resetButton(), side_);
  resetButton_->setObjectName(QStringLiteral("resetButton"));
  resetButton_->setToolTip(texts::resetTooltip());
  side_->installEventFilter(this);
  connect(resetButton_, &QXFilledButton::clicked, this, [this] { model_.resetAuthState(); });
  model.authRefreshSpinDegrees.observe(this,
                                       [this](const double& degrees) { resetButton_->animateSymbolRotation(degrees); });

  showView(model.view().get());
  model.view().observe(this, [this](const SignInView& v) { showView(v); });
  model.showEmailAuth.observe(this, [this](const bool& open) {
    form_->setVisible(open);
    emailToggle_->setExpanded(open);
    showView(model_.view().get());
  });
  form_->setVisible(model.showEmailAuth.get());
}

QWidget* SignInPanel::makeColumn() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("signInContent"));
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addSpacerItem(new QSpacerItem(0, 44, QSizePolicy::Minimum, QSizePolicy::Expanding));

  auto* column = new QWidget(content);
  column->setObjectName(QStringLiteral("signInColumn"));
  column->setMaximumWidth(360 + 2 * 36);
  auto* c = new QVBoxLayout(column);
  c->setContentsMargins(36, 0, 36, 0);
  c->setSpacing(20);

  auto* header = new QVBoxLayout;
  header->setSpacing(6);
  header->addWidget(new QXLabel(texts::signInTitle(), 24, QFont::Bold, QXTheme::srgb(0.10, 0.12, 0.16), column));
  auto* subtitle = new QXLabel(texts::signInSubtitle(), 13, QFont::Normal, QXTheme::labelSecondary(), column);
  subtitle->setWordWrap(true);
  header->addWidget(subtitle);
  c->addLayout(header);

  auto* apple = new QVBoxLayout;
  apple->setSpacing(10);
  appleButton_ = new QXFilledButton(texts::appleButton(), column);
  appleButton_->setObjectName(QStringLiteral("appleSignInButton"));
  appleButton_->setSurface({.fill = Surface::colour(QXTheme::srgb(0.08, 0.09, 0.11)), .cornerRadius = 11});
  appleButton_->setContentColor(Qt::white);
  appleButton_->setFont(ui_kit::uiFont(14.5, QFont::DemiBold));
  appleButton_->setSymbol(QStringLiteral("apple.logo"), 16);
  appleButton_->setBusyText(texts::appleWaiting());
  appleButton_->setFixedHeight(46);
  apple->addWidget(appleButton_);

  waitingHint_ = new QWidget(column);
  waitingHint_->setObjectName(QStringLiteral("appleWaitingHint"));
  auto* hint = new QHBoxLayout(waitingHint_);
  hint->setContentsMargins(0, 2, 0, 0);
  hint->setSpacing(6);
  hint->addWidget(new QXLabel(texts::appleWaitingHint(), 12, QFont::Normal, QXTheme::labelSecondary(), waitingHint_));
  auto* cancel = new QXFilledButton(texts::cancelOrReset(), waitingHint_);
  cancel->setObjectName(QStringLiteral("cancelResetButton"));
  cancel->setContentColor(QXTheme::brandBlue());
  cancel->setFont(ui_kit::uiFont(12, QFont::DemiBold));
  cancel->setInsets(0, 0);
  hint->addWidget(cancel);
  hint->addStretch();
  apple->addWidget(waitingHint_);
  c->addLayout(apple);

  banner_ = new ui_kit::QXMessageRow(ui_kit::QXMessageRow::Kind::error, QString(), column);
  banner_->setObjectName(QStringLiteral("signInErrorBanner"));
  banner_->setInset(10);
  banner_->setCornerRadius(9);
  c->addWidget(banner_);

  auto* divider = new ui_kit::QXDividerLabelRow(texts::otherSignInMethods(), column);
  divider->setObjectName(QStringLiteral("otherMethodsDivider"));
  c->addWidget(divider);

  emailToggle_ = new ui_kit::QXToggleRow(QStringLiteral("envelope.fill"), texts::emailToggle(), column);
  emailToggle_->setObjectName(QStringLiteral("emailToggle"));
  c->addWidget(emailToggle_);

  form_ = new EmailForm(model_, column);
  c->addWidget(form_);

  auto* centred = new QHBoxLayout;
  centred->addStretch();
  centred->addWidget(column, 10);
  centred->addStretch();
  outer->addLayout(centred);
  outer->addSpacerItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  connect(appleButton_, &QXFilledButton::clicked, this, [this] { model_.signInWithBrowser(); });
  connect(cancel, &QXFilledButton::clicked, this, [this] { model_.resetAuthState(); });
  connect(emailToggle_, &QXFilledButton::clicked, this, [this] { model_.toggleEmailAuth(); });
  return content;
}

void SignInPanel::showView(const SignInView& v) {
  appleButton_->setBusy(v.waitingForApple);
  appleButton_->setEnabled(v.appleButtonEnabled);
  waitingHint_->setVisible(v.waitingForApple);
  banner_->setVisible(v.bannerShown);
  banner_->setText(v.bannerText);
}

bool SignInPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == side_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    const QSize hint = resetButton_->sizeHint();
    resetButton_->setGeometry(side_->width() - kResetInset - hint.width(), kResetInset, hint.width(), hint.height());
    resetButton_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zv::app::workbench::ui
