#include "app/workbench/ui/permission_gate_page.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui_kit/brand_logo_view.hpp"
#include "app/ui_kit/capsule_button.hpp"
#include "app/ui_kit/card.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/permission_gate_texts.hpp"
#include "app/workbench/ui/white_side_panel.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXSymbolView;
using ui_kit::QXTheme;
using ui_kit::Surface;

namespace {

const QColor kGreen = QXTheme::srgb(0.20, 0.78, 0.35);
// Room around a card's button for its hover shadow (radius 8, 2 down) and scale.
constexpr qreal kButtonShadowRoom = 8;

// A plain text button in one colour, without a surface.
QXFilledButton* linkButton(const QString& text, const char* name, QFont::Weight weight, const QColor& colour,
                           QWidget* parent) {
  auto* b = new QXFilledButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setFont(ui_kit::uiFont(11.5, weight));
  b->setContentColor(colour);
  b->setInsets(0, 0);
  return b;
}

// One step of the brand panel.
class GateStepRow : public QWidget {
 public:
  explicit GateStepRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    square_ = new ui_kit::QXCard({}, this);
    square_->setFixedSize(36, 36);
    auto* inner = new QHBoxLayout(square_);
    inner->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QXSymbolView(QStringLiteral("checkmark"), 15, Qt::white, square_);
    inner->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(square_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new QXLabel(QString(), 14, QFont::DemiBold, Qt::white, this);
    subtitle_ = new QXLabel(QString(), 12, QFont::Normal, Qt::white, this);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
  }
  void show(const GateStep& step) {
    const QColor white = Qt::white;
    struct Look {
      QColor symbol, fill, outline, title, subtitle;
    };
    const Look look = step.status == StepStatus::done
                          ? Look{QXTheme::srgb(0.34, 0.88, 0.56), QXTheme::withOpacity(QXTheme::srgb(0.2, 0.78, 0.46), 0.18),
                                 QXTheme::withOpacity(QXTheme::srgb(0.34, 0.88, 0.56), 0.32), white,
                                 QXTheme::withOpacity(white, 0.70)}
                      : step.status == StepStatus::current
                          ? Look{QXTheme::srgb(0.48, 0.78, 1.0), QXTheme::withOpacity(white, 0.14),
                                 QXTheme::withOpacity(white, 0.22), white, QXTheme::withOpacity(white, 0.70)}
                          : Look{QXTheme::withOpacity(white, 0.45), QXTheme::withOpacity(white, 0.06),
                                 QXTheme::withOpacity(white, 0.08), QXTheme::withOpacity(white, 0.58),
                                 QXTheme::withOpacity(white, 0.45)};
    square_->setSurface({.fill = Surface::colour(look.fill), .outline = look.outline, .outlineWidth = 1, .cornerRadius = 10});
    symbol_->setSymbol(step.symbol);
    symbol_->setColour(look.symbol);
    title_->setText(step.title);
    title_->setColour(look.title);
    subtitle_->setText(step.subtitle);
    subtitle_->setColour(look.subtitle);
  }

 private:
  ui_kit::QXCard* square_;
  QXSymbolView* symbol_;
  QXLabel* title_;
  QXLabel* subtitle_;
};

}  // namespace

// The brand panel: the dark gradient with its two glows, the header, the steps and the footer.
class GateBrandPanel : public QWidget {
 public:
  explicit GateBrandPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gateBrandPanel"));
    setMinimumWidth(380);
    setMaximumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(42, 44, 42, 44);
    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    header->addWidget(new ui_kit::QXBrandLogoView(56, this));
    header->addWidget(new QXLabel(texts::gateBrandTitle(), 30, QFont::Bold, Qt::white, this));
    header->addWidget(new QXLabel(texts::gateBrandSubtitle(), 13.5, QFont::Normal,
                                  QXTheme::withOpacity(Qt::white, 0.78), this));
    column->addLayout(header);
    column->addSpacing(28);
    column->addStretch();
    auto* steps = new QVBoxLayout;
    steps->setSpacing(18);
    for (auto*& step : steps_) {
      step = new GateStepRow(this);
      steps->addWidget(step);
    }
    column->addLayout(steps);
    column->addSpacing(28);
    column->addStretch();
    auto* footer = new QHBoxLayout;
    footer->setSpacing(7);
    footer->addWidget(new QXSymbolView(QStringLiteral("lock.shield.fill"), 12, QXTheme::srgb(0.48, 0.78, 1.0), this));
    footer->addWidget(new QXLabel(texts::gateFooter(), 12, QFont::Normal, QXTheme::withOpacity(Qt::white, 0.68), this));
    footer->addStretch();
    column->addLayout(footer);
  }
  void show(const GateView& view) {
    for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i]->show(view.steps[i]);
    allGranted_ = view.allGranted;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ui_kit::prepare(p);
    p.setClipRect(rect());
    p.fillRect(rect(), QXTheme::heroDarkGradient(rect()));
    const auto glow = [&](QPointF centre, qreal radius, QColor colour) {
      QRadialGradient g(centre, radius);
      g.setColorAt(0, colour);
      g.setColorAt(1, QXTheme::withOpacity(colour, 0));
      p.fillRect(rect(), g);
    };
    const QPointF middle = QRectF(rect()).center();
    glow(middle + QPointF(-110, -180), 140 + 72, QXTheme::withOpacity(QXTheme::brandBlue(), 0.32));
    glow(middle + QPointF(130, 200), 130 + 76,
         QXTheme::withOpacity(allGranted_ ? kGreen : QXTheme::srgb(0.24, 0.56, 1.0), 0.22));
  }

 private:
  std::array<GateStepRow*, 3> steps_{};
  bool allGranted_ = false;
};

// One permission card: icon, titles, then the badge or the button, and the card's hint below.
class PermissionCard : public QWidget {
 public:
  PermissionCard(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name + QStringLiteral("Card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    icon_ = new ui_kit::QXCard({}, this);
    icon_->setFixedSize(40, 40);
    auto* inner = new QHBoxLayout(icon_);
    inner->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QXSymbolView(QStringLiteral("display"), 17, QXTheme::brandBlue(), icon_);
    inner->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QXLabel(QString(), 14.5, QFont::DemiBold, QXTheme::srgb(0.09, 0.11, 0.16), this);
    subtitle_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::labelSecondary(), this);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    row->addSpacing(10);
    badge_ = new QXFilledButton(texts::grantedBadge(), this);
    badge_->setObjectName(name + QStringLiteral("GrantedBadge"));
    badge_->setSymbol(QStringLiteral("checkmark"), 10.5);
    badge_->setFont(ui_kit::uiFont(12, QFont::DemiBold));
    badge_->setContentColor(QXTheme::srgb(0.08, 0.56, 0.28));
    badge_->setSpacing(4);
    badge_->setInsets(10, 5);
    badge_->setSurface({.fill = Surface::colour(QXTheme::withOpacity(kGreen, 0.10)), .cornerRadius = 100});
    badge_->setFocusPolicy(Qt::NoFocus);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge_);
    button_ = new QXFilledButton(texts::requestButton(), this);
    button_->setObjectName(name + QStringLiteral("RequestButton"));
    button_->setFont(ui_kit::uiFont(12.5, QFont::DemiBold));
    button_->setInsets(14, 7);
    button_->setSurfaceMargin(kButtonShadowRoom);
    button_->setSpacing(4);
    row->addWidget(button_);
    column->addLayout(row);
    hint_ = new QWidget(this);
    hint_->setObjectName(name + QStringLiteral("Hint"));
    hintLayout_ = new QVBoxLayout(hint_);
    hintLayout_->setContentsMargins(54, 2, 0, 0);
    hintLayout_->setSpacing(6);
    column->addWidget(hint_);
  }
  QXFilledButton* button() const { return button_; }
  QVBoxLayout* hintLayout() const { return hintLayout_; }
  void show(const GateCard& card) {
    title_->setText(card.title);
    subtitle_->setText(card.subtitle);
    const QColor iconFill = card.granted      ? QXTheme::withOpacity(kGreen, 0.12)
                            : card.emphasised ? QXTheme::withOpacity(QXTheme::brandBlue(), 0.10)
                                              : QXTheme::withOpacity(Qt::black, 0.045);
    icon_->setSurface({.fill = Surface::colour(iconFill), .cornerRadius = 10});
    symbol_->setSymbol(card.granted ? QStringLiteral("checkmark.circle.fill") : card.symbol);
    symbol_->setColour(card.granted ? kGreen : card.emphasised ? QXTheme::brandBlue() : QXTheme::srgb(0.44, 0.44, 0.44));
    badge_->setVisible(card.granted);
    button_->setVisible(!card.granted);
    button_->setText(card.buttonText);
    button_->setSymbol(QStringLiteral("arrow.up.forward"), 10);
    // Hovered, the button is scaled up a little and, when emphasised, its shadow grows.
    const auto look = [&card](bool hovered) -> Surface {
      if (!card.emphasised) {
        return {.fill = Surface::colour(QXTheme::withOpacity(QXTheme::brandBlue(), 0.09)), .cornerRadius = 100};
      }
      return {.fill = &QXTheme::brandGradient,
              .cornerRadius = 100,
              .shadow = ui_kit::Shadow{QXTheme::withOpacity(QXTheme::brandBlue(), hovered ? 0.26 : 0.12),
                                       hovered ? 8.0 : 4.0, QPointF(0, 2)}};
    };
    button_->setSurface(look(false));
    button_->setHoverLook(look(true), 1.02);
    button_->setContentColor(card.emphasised ? QColor(Qt::white) : QXTheme::brandBlue());
    hint_->setVisible(card.hintShown);
  }

 private:
  ui_kit::QXCard* icon_;
  QXSymbolView* symbol_;
  QXLabel* title_;
  QXLabel* subtitle_;
  QXFilledButton* badge_;
  QXFilledButton* button_;
  QWidget* hint_;
  QVBoxLayout* hintLayout_;
};

PermissionGatePage::PermissionGatePage(PermissionGateModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("permissionGatePage"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  brand_ = new GateBrandPanel(this);
  row->addWidget(brand_, 0);

  side_ = new QWidget(this);
  side_->setObjectName(QStringLiteral("gatePermissionPanel"));
  auto* scroll = makeWhiteScrollingSide(side_);
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->addSpacerItem(new QSpacerItem(0, 44, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* column = new QWidget(content);
  column->setMaximumWidth(420 + 2 * 36);
  auto* c = new QVBoxLayout(column);
  c->setContentsMargins(36, 0, 36, 0);
  c->setSpacing(22);
  auto* head = new QVBoxLayout;
  head->setSpacing(6);
  heading_ = new QXLabel(QString(), 24, QFont::Bold, QXTheme::srgb(0.1, 0.12, 0.16), column);
  heading_->setObjectName(QStringLiteral("gateHeading"));
  subheading_ = new QXLabel(QString(), 13, QFont::Normal, QXTheme::labelSecondary(), column);
  head->addWidget(heading_);
  head->addWidget(subheading_);
  c->addLayout(head);
  note_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), column);
  note_->setObjectName(QStringLiteral("gateNoDisplayNote"));
  note_->setWordWrap(true);
  c->addWidget(note_);
  route_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::labelSecondary(), column);
  route_->setObjectName(QStringLiteral("gateRouteNote"));
  route_->setWordWrap(true);
  c->addWidget(route_);

  cards_ = new ui_kit::QXCard({}, column);
  auto* cards = cards_;
  cards->setObjectName(QStringLiteral("gateCards"));
  auto* cardColumn = new QVBoxLayout(cards);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(0);
  accessibility_ = new PermissionCard(QStringLiteral("accessibility"), cards);
  screen_ = new PermissionCard(QStringLiteral("screen"), cards);
  auto* line = new QFrame(cards);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: rgba(0,0,0,14); margin-left: 18px; margin-right: 18px;"));
  cardColumn->addWidget(accessibility_);
  cardColumn->addWidget(line);
  cardColumn->addWidget(screen_);
  c->addWidget(cards);

  // The hints and their recovery buttons.
  auto* axHint = new QHBoxLayout;
  axHint->setSpacing(10);
  axHint->addWidget(new QXLabel(texts::notTakingEffect(), 11.5, QFont::Normal, QXTheme::labelSecondary(), accessibility_));
  auto* repair = linkButton(texts::repairButton(), "repairButton", QFont::DemiBold, QXTheme::brandBlue(), accessibility_);
  axHint->addWidget(repair);
  axHint->addStretch();
  accessibility_->hintLayout()->addLayout(axHint);
  auto* screenHint = new QHBoxLayout;
  screenHint->setSpacing(10);
  auto* relaunch = linkButton(texts::relaunchButton(), "relaunchButton", QFont::DemiBold, QXTheme::brandBlue(), screen_);
  screenHint->addWidget(relaunch);
  auto* dot = new ui_kit::QXCard({.fill = Surface::colour(QXTheme::withOpacity(Qt::black, 0.18)), .cornerRadius = 1.5}, screen_);
  dot->setFixedSize(3, 3);
  screenHint->addWidget(dot);
  auto* missing = linkButton(texts::missingFromListButton(), "missingFromListButton", QFont::Medium,
                             QXTheme::labelSecondary(), screen_);
  screenHint->addWidget(missing);
  screenHint->addStretch();
  screen_->hintLayout()->addLayout(screenHint);
  auto* tip = new QXLabel(texts::dragToAddTip(), 11, QFont::Normal, QXTheme::labelSecondary(), screen_);
  tip->setObjectName(QStringLiteral("dragToAddTip"));
  tip->setWordWrap(true);
  screen_->hintLayout()->addWidget(tip);

  auto* status = new QHBoxLayout;
  status->setSpacing(8);
  status->addStretch();
  statusSymbol_ = new QXSymbolView(QStringLiteral("checkmark.circle.fill"), 13, kGreen, column);
  status->addWidget(statusSymbol_);
  // The small spinner while the system's grant is awaited: a busy button that takes no press or focus.
  spinner_ = new QXFilledButton(QString(), column);
  spinner_->setObjectName(QStringLiteral("gateSpinner"));
  spinner_->setSpinnerSize(12);
  spinner_->setBusyText(QString());
  spinner_->setContentColor(QXTheme::labelSecondary());
  spinner_->setFocusPolicy(Qt::NoFocus);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->unsetCursor();
  spinner_->setBusy(true);
  status->addWidget(spinner_);
  status_ = new QXLabel(QString(), 12.5, QFont::Normal, QXTheme::labelSecondary(), column);
  status_->setObjectName(QStringLiteral("gateStatus"));
  status->addWidget(status_);
  status->addStretch();
  c->addLayout(status);

  auto* centred = new QHBoxLayout;
  centred->addStretch();
  centred->addWidget(column, 10);
  centred->addStretch();
  outer->addLayout(centred);
  outer->addSpacerItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  scroll->setWidget(content);
  row->addWidget(side_, 1);

  signOut_ = new ui_kit::QXCapsuleButton(QString(), texts::gateSignOut(), side_);
  signOut_->setObjectName(QStringLiteral("gateSignOutButton"));
  side_->installEventFilter(this);

  connect(accessibility_->button(), &QXFilledButton::clicked, this, [this] { model_.requestAccessibility(); });
  connect(screen_->button(), &QXFilledButton::clicked, this, [this] { model_.requestScreenRecording(); });
  connect(repair, &QXFilledButton::clicked, this, [this] { model_.repairAccessibility(); });
  connect(relaunch, &QXFilledButton::clicked, this, [this] { model_.relaunchApp(); });
  connect(missing, &QXFilledButton::clicked, this, [this] { model_.showDragToAddTip(); });
  connect(signOut_, &QXFilledButton::clicked, this, [this] { model_.logout(); });
  showView(model.view().get());
  model.view().observe(this, [this](const GateView& v) { showView(v); });
}

void PermissionGatePage::showView(const GateView& view) {
  brand_->show(view);
  heading_->setText(view.heading);
  subheading_->setText(view.subheading);
  note_->setText(view.note.value_or(QString()));
  note_->setVisible(view.note.has_value());
  route_->setText(view.route.value_or(QString()));
  route_->setVisible(view.route.has_value());
  accessibility_->show(view.accessibility);
  screen_->show(view.screen);
  findChild<QWidget*>(QStringLiteral("dragToAddTip"))->setVisible(view.dragTipShown);
  cards_->setSurface({.fill = Surface::colour(QXTheme::withOpacity(QXTheme::pageBg(), 0.65)),
                      .outline = view.allGranted ? QXTheme::withOpacity(kGreen, 0.32) : QXTheme::withOpacity(Qt::black, 0.065),
                      .outlineWidth = 1,
                      .cornerRadius = 16});
  statusSymbol_->setVisible(view.allGranted);
  spinner_->setVisible(!view.allGranted);
  spinner_->setToolTip(view.status);  // what it waits for, for assistive technology
  status_->setText(view.status);
  status_->setFont(ui_kit::uiFont(12.5, view.allGranted ? QFont::Medium : QFont::Normal));
  status_->setColour(view.allGranted ? QXTheme::srgb(0.08, 0.52, 0.26) : QXTheme::labelSecondary());
}

bool PermissionGatePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == side_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    const QSize hint = signOut_->sizeHint();
    signOut_->setGeometry(side_->width() - 18 - hint.width(), 18, hint.width(), hint.height());
    signOut_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zv::app::workbench::ui
