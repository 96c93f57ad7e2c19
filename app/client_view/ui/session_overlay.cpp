#include "app/client_view/ui/session_overlay.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/client_view/session_texts.hpp"
#include "app/client_view/ui/session_toolbar.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::client_view::ui {
namespace {

using ui_kit::QXTheme;

class CardSurface : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    ui_kit::prepare(painter);
    ui_kit::paintSurface(painter, QRectF(rect()).adjusted(8, 4, -8, -12),
                         {.fill = ui_kit::Surface::colour(QXTheme::withOpacity(QColor(246, 246, 248), 0.94)),
                          .cornerRadius = 18,
                          .shadow = ui_kit::Shadow{QXTheme::withOpacity(Qt::black, 0.28), 16, QPointF(0, 6)}});
  }
};

class CapsuleSurface : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { paintCapsule(*this); }
};

}  // namespace

SessionOverlayView::SessionOverlayView(SessionScreenModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("sessionStatusOverlay"));

  banner_ = new CapsuleSurface(this);
  banner_->setObjectName(QStringLiteral("reconnectingBanner"));
  banner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(16, 10, 16, 10);
  bannerRow->setSpacing(10);
  auto* spinner = new QProgressBar(banner_);
  spinner->setRange(0, 0);
  spinner->setFixedSize(40, 6);
  spinner->setTextVisible(false);
  bannerRow->addWidget(spinner);
  auto* bannerTexts = new QVBoxLayout();
  bannerTexts->setSpacing(2);
  bannerTitle_ = new ui_kit::QXLabel(QString(), 13, QFont::DemiBold, QXTheme::labelPrimary(), banner_);
  bannerSubtitle_ = new ui_kit::QXLabel(texts::bannerSubtitle(), 11, QFont::Normal, QXTheme::labelSecondary(), banner_);
  bannerTexts->addWidget(bannerTitle_);
  bannerTexts->addWidget(bannerSubtitle_);
  bannerRow->addLayout(bannerTexts);

  card_ = new CardSurface(this);
  card_->setObjectName(QStringLiteral("recoveryFailedCard"));
  card_->setFixedWidth(320 + 16);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(22 + 8, 22 + 4, 22 + 8, 22 + 12);
  cardColumn->setSpacing(14);
  auto* icon = new ui_kit::QXSymbolView(QStringLiteral("wifi.exclamationmark"), 28, QColor(255, 149, 0), card_);
  cardColumn->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = new ui_kit::QXLabel(texts::recoveryTitle(), 15, QFont::DemiBold, QXTheme::labelPrimary(), card_);
  title->setAlignment(Qt::AlignCenter);
  cardDetail_ = new ui_kit::QXLabel(QString(), 12.5, QFont::Normal, QXTheme::labelSecondary(), card_);
  cardDetail_->setAlignment(Qt::AlignCenter);
  cardDetail_->setWordWrap(true);
  auto* textBlock = new QVBoxLayout();
  textBlock->setSpacing(4);
  textBlock->addWidget(title);
  textBlock->addWidget(cardDetail_);
  cardColumn->addLayout(textBlock);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto* leave = new ui_kit::QXFilledButton(texts::leaveDesktop(), card_);
  leave->setObjectName(QStringLiteral("recoveryLeave"));
  leave->setInsets(12, 5);
  leave->setSurface({.fill = ui_kit::Surface::colour(QXTheme::withOpacity(Qt::black, 0.06)), .cornerRadius = 6});
  leave->setContentColor(QXTheme::systemRed());
  auto* retry = new ui_kit::QXFilledButton(texts::reconnectNow(), card_);
  retry->setObjectName(QStringLiteral("recoveryReconnect"));
  retry->setInsets(12, 5);
  retry->setSurface({.fill = ui_kit::Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
  retry->setContentColor(Qt::white);
  buttons->addStretch();
  buttons->addWidget(leave);
  buttons->addWidget(retry);
  buttons->addStretch();
  cardColumn->addLayout(buttons);
  connect(leave, &QAbstractButton::clicked, this, [this] { model_.endRemoteSession(); });
  connect(retry, &QAbstractButton::clicked, this, [this] { model_.manualReconnect(); });

  auto& session = model_.core().clientSession;
  const auto again = [this](const auto&) { refresh(); };
  session.isSessionBuffering.observe(this, again);
  session.sessionRecoveryFailed.observe(this, again);
  session.sessionBufferingText.observe(this, again);
  session.activeClientSessionId.observe(this, again);
  refresh();
}

void SessionOverlayView::refresh() {
  const auto& session = model_.core().clientSession;
  shown_ = sessionOverlay(session.isSessionBuffering.get(), session.sessionRecoveryFailed.get(),
                          session.activeClientSessionId.get().has_value());
  const bool card = shown_ == SessionOverlay::recoveryCard;
  const bool banner = shown_ == SessionOverlay::banner || shown_ == SessionOverlay::bannerWaitingForNetwork;
  bannerTitle_->setText(texts::bannerTitle(session.sessionBufferingText.get()));
  bannerSubtitle_->setVisible(shown_ == SessionOverlay::bannerWaitingForNetwork);
  cardDetail_->setText(texts::recoveryDetail(session.sessionBufferingText.get()));
  banner_->setVisible(banner);
  card_->setVisible(card);
  // Only the card (and its dimming) catches clicks; the banner lets them through to the picture.
  setAttribute(Qt::WA_TransparentForMouseEvents, !card);
  setVisible(card || banner);
  place();
  update();
}

void SessionOverlayView::place() {
  for (QWidget* w : {banner_, card_}) {
    w->adjustSize();
    w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
  }
}

void SessionOverlayView::resizeEvent(QResizeEvent*) { place(); }

void SessionOverlayView::paintEvent(QPaintEvent*) {
  if (shown_ != SessionOverlay::recoveryCard) return;
  QPainter painter(this);
  painter.fillRect(rect(), QXTheme::withOpacity(Qt::black, 0.32));
}

}  // namespace zv::app::client_view::ui
