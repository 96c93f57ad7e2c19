#include "app/client_view/ui/session_toolbar.hpp"

#include <algorithm>
#include <cmath>

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/client_view/session_texts.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/pulse_dot.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice/voice_texts.hpp"
#include "app/voice/voice_vault.hpp"

namespace zv::app::client_view::ui {
namespace {

using ui_kit::QXFilledButton;
using ui_kit::QXTheme;

QXFilledButton* bordered(const QString& name, const QString& symbol, QWidget* parent) {
  auto* b = new QXFilledButton(QString(), parent);
  b->setObjectName(name);
  b->setFont(ui_kit::uiFont(11.5, QFont::Medium));
  b->setSymbol(symbol, 12);
  b->setInsets(9, 4);
  b->setSpacing(4);
  b->setSurface({.fill = ui_kit::Surface::colour(QXTheme::withOpacity(Qt::black, 0.06)), .cornerRadius = 6});
  b->setContentColor(QXTheme::labelPrimary());
  return b;
}

}  // namespace

void paintMaterial(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
  ui_kit::paintSurface(painter, rect,
                       {.fill = ui_kit::Surface::colour(QXTheme::withOpacity(QColor(246, 246, 248), 0.86)),
                        .outline = QXTheme::withOpacity(Qt::black, 0.08),
                        .outlineWidth = 1,
                        .cornerRadius = cornerRadius});
}

void paintCapsule(QWidget& widget) {
  QPainter painter(&widget);
  ui_kit::prepare(painter);
  const QRectF r = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintMaterial(painter, r, r.height() / 2);
}

SessionToolbar::SessionToolbar(SessionScreenModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("sessionHudToolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 7, 14, 7);
  row->setSpacing(6);
  row->addWidget(new ui_kit::QXLivePulseDot(true, 8, this));
  host_ = new ui_kit::QXLabel(QString(), 12.5, QFont::DemiBold, QXTheme::labelPrimary(), this);
  host_->setObjectName(QStringLiteral("sessionHostName"));
  row->addWidget(host_);
  latency_ = new ui_kit::QXLabel(QString(), 11, QFont::Normal, QXTheme::labelSecondary(), this);
  latency_->setObjectName(QStringLiteral("sessionLatency"));
  row->addWidget(latency_);
  auto* divider = new QWidget(this);
  divider->setFixedSize(1, 14);
  divider->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.15);"));
  row->addWidget(divider);

  viewOnly_ = bordered(QStringLiteral("sessionViewOnly"), QStringLiteral("eye"), this);
  displays_ = bordered(QStringLiteral("sessionDisplays"), QStringLiteral("display.2"), this);
  sound_ = bordered(QStringLiteral("sessionSound"), QString(), this);
  voice_ = bordered(QStringLiteral("sessionVoice"), QStringLiteral("waveform.and.mic"), this);
  voice_->setToolTip(voice::texts::kTitle);
  voice_->setVisible(voice::ZVQwenVoiceVault::isVoiceInputUIEnabled && model_.settings().macVoiceRecorder);
  more_ = bordered(QStringLiteral("sessionMore"), QStringLiteral("slider.horizontal.3"), this);
  more_->setText(texts::more());
  collapse_ = new QXFilledButton(QString(), this);
  collapse_->setObjectName(QStringLiteral("sessionCollapse"));
  collapse_->setSymbol(QStringLiteral("chevron.up"), 11);
  collapse_->setToolTip(texts::collapseHelp());
  collapse_->setContentColor(QXTheme::labelSecondary());
  exit_ = new QXFilledButton(texts::exit(), this);
  exit_->setObjectName(QStringLiteral("sessionExit"));
  exit_->setFont(ui_kit::uiFont(12, QFont::DemiBold));
  exit_->setInsets(12, 4);
  exit_->setSurface({.fill = ui_kit::Surface::colour(QXTheme::systemRed()), .cornerRadius = 6});
  exit_->setContentColor(Qt::white);
  for (QWidget* w : std::initializer_list<QWidget*>{viewOnly_, displays_, sound_, voice_, more_, collapse_, exit_}) {
    w->setFocusPolicy(Qt::TabFocus);  // a click leaves the keyboard with the canvas
    row->addWidget(w);
  }

  connect(viewOnly_, &QAbstractButton::clicked, this, [this] { model_.toggleViewOnly(); });
  connect(displays_, &QAbstractButton::clicked, this, [this] { showDisplayMenu(); });
  connect(sound_, &QAbstractButton::clicked, this, [this] { model_.toggleSessionMute(); });
  connect(voice_, &QAbstractButton::clicked, this,
          [this] { model_.setVoiceBarOpen(!model_.settings().isMacVoiceBarOpen.get()); });
  connect(more_, &QAbstractButton::clicked, this, [this] { showMoreMenu(); });
  connect(collapse_, &QAbstractButton::clicked, this, [this] {
    // Folded away, the toolbar gives the keyboard back first.
    if (giveBack_ && isAncestorOf(QApplication::focusWidget())) giveBack_();
    model_.setHudCollapsed(true);
  });
  connect(exit_, &QAbstractButton::clicked, this, [this] { model_.endRemoteSession(); });

  auto& core = model_.core();
  const auto again = [this](const auto&) { refresh(); };
  core.clientSession.activeClientHostName.observe(this, again);
  // The telemetry changes every few seconds: only the latency follows it.
  core.clientSession.telemetry.observe(this, [this](const auto&) {
    refreshLatency();
    adjustSize();
  });
  core.preferences.isClientViewOnly().observe(this, again);
  model_.settings().isSessionMuted.observe(this, again);
  model_.remoteDisplays.observe(this, again);
  model_.activeRemoteDisplayId.observe(this, again);
  refresh();
}

void SessionToolbar::refresh() {
  auto& core = model_.core();
  host_->setText(core.clientSession.activeClientHostName.get());
  refreshLatency();
  const bool viewOnly = core.preferences.isClientViewOnly().get();
  viewOnly_->setText(texts::viewOnlyButton(viewOnly));
  viewOnly_->setSymbol(viewOnly ? QStringLiteral("hand.tap.fill") : QStringLiteral("eye"), 12);
  viewOnly_->setContentColor(viewOnly ? QXTheme::brandBlue() : QXTheme::labelPrimary());
  const auto displays = texts::displaysButton(model_.remoteDisplays.get(), model_.activeRemoteDisplayId.get());
  displays_->setVisible(displays.has_value());
  displays_->setText(displays.value_or(QString()));
  const bool muted = model_.settings().isSessionMuted.get();
  sound_->setText(texts::soundButton(muted));
  sound_->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"), 12);
  adjustSize();
}

void SessionToolbar::refreshLatency() {
  const auto latency = texts::latency(model_.core().clientSession.telemetry.get().rttMs);
  latency_->setVisible(latency.has_value());
  latency_->setText(latency.value_or(QString()));
}

void SessionToolbar::showDisplayMenu() {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("remoteDisplayMenu"));
  const auto current = texts::currentDisplay(model_.remoteDisplays.get(), model_.activeRemoteDisplayId.get());
  for (const auto& d : model_.remoteDisplays.get()) {
    QAction* item = menu.addAction(texts::displayMenuItem(d));
    item->setCheckable(true);
    item->setChecked(current && current->display_id == d.display_id);
    connect(item, &QAction::triggered, this, [this, id = d.display_id] { model_.chooseRemoteDisplay(id); });
  }
  menu.addSeparator();
  QAction* follow = menu.addAction(texts::followActiveWindow());
  follow->setCheckable(true);
  follow->setChecked(!model_.isRemoteDisplayPinned.get());
  connect(follow, &QAction::triggered, this, [this] { model_.chooseRemoteDisplay(std::nullopt); });
  connect(menu.addAction(ui_kit::symbolIcon(QStringLiteral("arrow.clockwise")), texts::refreshDisplays()),
          &QAction::triggered, this,
          [this] { model_.refreshRemoteDisplaysForActiveHost(); });
  menu.exec(displays_->mapToGlobal(QPoint(0, displays_->height() + 4)));
}

void SessionToolbar::showMoreMenu() {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("sessionMoreMenu"));
  QMenu* quality = menu.addMenu(texts::qualityTitle());
  auto* group = new QActionGroup(quality);
  for (const auto& [preset, text] : texts::qualityChoices()) {
    QAction* choice = quality->addAction(text);
    choice->setCheckable(true);
    choice->setChecked(model_.settings().qualityPreset.get() == preset);
    group->addAction(choice);
    connect(choice, &QAction::triggered, this, [this, p = preset] { model_.settings().qualityPreset.set(p); });
  }
  menu.addSeparator();
  if (model_.viewedHostDevice()) {
    connect(menu.addAction(ui_kit::symbolIcon(QStringLiteral("folder")), texts::fileTransfer()), &QAction::triggered,
            this, [this] { model_.openFileTransfer(); });
  }
  if (!model_.core().preferences.isClientViewOnly().get()) {
    connect(menu.addAction(ui_kit::symbolIcon(QStringLiteral("lock.display")),
                           texts::privacyItem(model_.settings().remotePrivacyEnabled.get())),
            &QAction::triggered, this, [this] { model_.toggleRemotePrivacy(); });
    connect(menu.addAction(ui_kit::symbolIcon(QStringLiteral("gamecontroller")),
                           texts::gameMouseItem(model_.settings().fpsMouseCaptured.get())),
            &QAction::triggered, this, [this] { model_.toggleGameMouseLock(); });
  }
  connect(menu.addAction(ui_kit::symbolIcon(QStringLiteral("arrow.clockwise")), texts::refreshPicture()),
          &QAction::triggered, this, [this] { model_.requestRemoteKeyframe(); });
  menu.exec(more_->mapToGlobal(QPoint(0, more_->height() + 4)));
}

void SessionToolbar::paintEvent(QPaintEvent*) { paintCapsule(*this); }

std::vector<QWidget*> SessionToolbar::reachableButtons() const {
  std::vector<QWidget*> buttons;
  for (QWidget* w : std::initializer_list<QWidget*>{viewOnly_, displays_, sound_, voice_, more_, collapse_, exit_}) {
    if (w->isVisibleTo(this) && w->isEnabled()) buttons.push_back(w);
  }
  return buttons;
}

void SessionToolbar::takeKeyboard(std::function<void()> giveBack) {
  giveBack_ = std::move(giveBack);
  const auto buttons = reachableButtons();
  if (!buttons.empty()) buttons.front()->setFocus(Qt::TabFocusReason);
}

bool SessionToolbar::focusNextPrevChild(bool next) {
  // Round the toolbar's buttons: the rest of the window is behind the picture.
  const auto buttons = reachableButtons();
  if (buttons.empty()) return false;
  const auto at = std::find(buttons.begin(), buttons.end(), focusWidget());
  const auto n = static_cast<std::ptrdiff_t>(buttons.size());
  const std::ptrdiff_t index = at == buttons.end() ? 0 : (at - buttons.begin() + (next ? 1 : n - 1)) % n;
  buttons[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void SessionToolbar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && giveBack_) {
    giveBack_();
    return;
  }
  QWidget::keyPressEvent(event);
}

CollapsedHudHandle::CollapsedHudHandle(SessionScreenModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("collapsedHudHandle"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(6);
  row->addWidget(new ui_kit::QXLivePulseDot(true, 7, this));
  host_ = new ui_kit::QXLabel(QString(), 12, QFont::DemiBold, QXTheme::labelPrimary(), this);
  row->addWidget(host_);
  auto* chevron = new QXFilledButton(QString(), this);
  chevron->setSymbol(QStringLiteral("chevron.down"), 10);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron);
  // A button whose label is the host's name: so it is read.
  const auto showName = [this](const QString& name) {
    host_->setText(name);
    setAccessibleName(name);
    adjustSize();
  };
  model_.core().clientSession.activeClientHostName.observe(this, showName);
  showName(model_.core().clientSession.activeClientHostName.get());
}

void CollapsedHudHandle::paintEvent(QPaintEvent*) { paintCapsule(*this); }

void CollapsedHudHandle::mousePressEvent(QMouseEvent*) { model_.setHudCollapsed(false); }

HudFold::HudFold(SessionScreenModel& model, SessionToolbar& toolbar, CollapsedHudHandle& handle, QWidget& area)
    : QObject(&area), toolbar_(toolbar), handle_(handle), area_(area) {
  animation_.setDuration(kDurationMs);
  animation_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    folded_ = value.toReal();
    place();
  });
  collapsing_ = model.settings().isHudCollapsed.get();
  folded_ = collapsing_ ? 1 : 0;
  // From wherever the fold is now, so that a second click during the slide turns it back.
  model.settings().isHudCollapsed.observe(this, [this](const bool& collapsed) {
    animation_.stop();
    collapsing_ = collapsed;
    animation_.setStartValue(folded_);
    animation_.setEndValue(collapsed ? 1.0 : 0.0);
    animation_.start();
    place();
  });
  place();
}

void HudFold::place() {
  toolbar_.adjustSize();
  handle_.adjustSize();
  // Each slides between its place and just above the top edge.
  const auto top = [](int height, qreal hidden) {
    return static_cast<int>(std::lround(kTopInset - hidden * (kTopInset + height)));
  };
  toolbar_.move((area_.width() - toolbar_.width()) / 2, top(toolbar_.height(), folded_));
  handle_.move(area_.width() - handle_.width() - 16, top(handle_.height(), 1 - folded_));
  toolbar_.setVisible(folded_ < 1 || !collapsing_);
  handle_.setVisible(folded_ > 0 || collapsing_);
}

}  // namespace zv::app::client_view::ui
